#include "store/sessions.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/managed.h"
#include "base/os_error.h"
#include "base/text.h"
#include "store/json_file.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_title_chars = 200;
constexpr std::string_view index_name = "index.json";
constexpr std::string_view not_found_message = "Oturum bulunamadı.";
constexpr std::string_view invalid_meta_message = "Geçersiz oturum bilgisi.";

fs::path document_path(const fs::path& bucket, std::string_view id) { return bucket / (std::string(id) + ".json"); }

// Held around every change of one session's document (save, rename, delete).
// The key is no file's name: ids hold no dot.
std::shared_ptr<std::mutex> session_lock(PathLocks& locks, const fs::path& bucket, std::string_view id) {
  return locks.lock_for(bucket / (std::string(id) + ".session"));
}

// Held around every read-change-write of one bucket's index. Taken after a
// session lock, never before one.
std::shared_ptr<std::mutex> index_lock(PathLocks& locks, const fs::path& bucket) { return locks.lock_for(bucket); }

std::vector<json> index_entries(const fs::path& bucket) {
  json value = read_json_file(bucket / index_name, session_index_cap_bytes);
  if (!value.is_array()) return {};
  return value.get<std::vector<json>>();
}

std::expected<void, std::string> write_index(PathLocks& locks, const fs::path& bucket,
                                             const std::vector<json>& entries) {
  return write_json_file(locks, bucket / index_name, json(entries), session_index_cap_bytes);
}

bool has_id(const json& entry, std::string_view id) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("id");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

// Reads the bucket's index, lets `change` edit the entries and writes them
// back, all under the bucket's index lock.
template <class Change>
std::expected<void, std::string> update_index(PathLocks& locks, const fs::path& bucket, Change change) {
  const auto lock = index_lock(locks, bucket);
  std::lock_guard guard(*lock);
  std::vector<json> entries = index_entries(bucket);
  change(entries);
  return write_index(locks, bucket, entries);
}

void remove_entries_of(std::vector<json>& entries, std::string_view id) {
  std::erase_if(entries, [&](const json& e) { return has_id(e, id); });
}

struct Target {
  fs::path bucket;
  std::string id;
};

// Checks the id, then the bucket.
std::expected<Target, std::string> session_target(const AppState& state, std::string id, std::string_view bucket) {
  if (auto ok = check_session_id(id); !ok) return std::unexpected(ok.error());
  auto dir = bucket_dir(state.data_dir(), bucket);
  if (!dir) return std::unexpected(dir.error());
  return Target{std::move(*dir), std::move(id)};
}

// Removes one file; a missing file counts as removed.
std::expected<void, std::string> remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec.value() != ENOENT) return std::unexpected(fill("Silinemedi: {}", {os_error_text(ec)}));
  return {};
}

// Removes a document with what a failed or damaged write left beside it: its
// temporary file and the copies kept aside as "<name>.invalid-<time>".
std::expected<void, std::string> remove_document(const fs::path& bucket, std::string_view id) {
  const fs::path doc = document_path(bucket, id);
  std::expected<void, std::string> result = remove_file(doc);
  auto also = [&](const fs::path& path) {
    auto r = remove_file(path);
    if (!r && result) result = std::move(r);
  };
  also(temp_path_for(doc));
  const std::string aside_prefix = doc.filename().string() + ".invalid-";
  std::error_code ec;
  for (fs::directory_iterator it(bucket, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(aside_prefix)) also(it->path());
  }
  return result;
}

}  // namespace

std::expected<fs::path, std::string> bucket_dir(const fs::path& data_dir, std::string_view bucket) {
  if (auto ok = check_store_id(bucket); !ok) return std::unexpected(ok.error());
  return data_dir / "sessions" / std::string(bucket);
}

std::expected<void, std::string> check_session_id(std::string_view id) {
  if (auto ok = check_store_id(id); !ok) return ok;
  if (id == "index") return std::unexpected(std::string(invalid_id_message));
  return {};
}

std::expected<std::vector<json>, std::string> read_index(const fs::path& data_dir, std::string_view bucket) {
  auto dir = bucket_dir(data_dir, bucket);
  if (!dir) return std::unexpected(dir.error());
  return index_entries(*dir);
}

double index_sort_key(const json& entry) {
  if (!entry.is_object()) return 0;
  const auto it = entry.find("updatedAt");
  if (it == entry.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::expected<std::vector<json>, std::string> read_index_sorted(const fs::path& data_dir, std::string_view bucket) {
  auto entries = read_index(data_dir, bucket);
  if (!entries) return entries;
  std::stable_sort(entries->begin(), entries->end(),
                   [](const json& a, const json& b) { return index_sort_key(a) > index_sort_key(b); });
  return entries;
}

CommandResult sessions_list(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  auto entries = read_index_sorted(in.managed.state->data_dir(), bucket);
  if (!entries) return std::unexpected(json(entries.error()));
  return json(std::move(*entries));
}

CommandResult session_load(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  auto target = session_target(*in.managed.state, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  json value = read_json_file(document_path(target->bucket, target->id), session_cap_bytes);
  if (value.is_null()) return std::unexpected(json(not_found_message));
  return value;
}

CommandResult session_save(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  VX_ARG(meta, json, "meta");
  VX_ARG(data, json, "data");
  const AppState& state = *in.managed.state;
  PathLocks& locks = state.documents();
  auto target = session_target(state, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  // Checked before anything is written, so a refused save leaves no document
  // that the index does not know.
  if (!meta.is_object()) return std::unexpected(json(invalid_meta_message));
  meta["id"] = target->id;

  const auto lock = session_lock(locks, target->bucket, target->id);
  std::lock_guard guard(*lock);
  if (auto written = write_json_file(locks, document_path(target->bucket, target->id), data, session_cap_bytes);
      !written) {
    return to_result(std::move(written));
  }
  return to_result(update_index(locks, target->bucket, [&](std::vector<json>& entries) {
    remove_entries_of(entries, target->id);
    entries.push_back(std::move(meta));
  }));
}

CommandResult session_delete(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  const AppState& state = *in.managed.state;
  PathLocks& locks = state.documents();
  auto target = session_target(state, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));

  const auto lock = session_lock(locks, target->bucket, target->id);
  std::lock_guard guard(*lock);
  // A chat that stays on disk keeps its index entry and is not reported deleted.
  if (auto removed = remove_document(target->bucket, target->id); !removed) return to_result(std::move(removed));
  return to_result(
      update_index(locks, target->bucket, [&](std::vector<json>& entries) { remove_entries_of(entries, target->id); }));
}

CommandResult session_rename(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  VX_ARG(title, std::string, "title");
  const AppState& state = *in.managed.state;
  PathLocks& locks = state.documents();
  auto target = session_target(state, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  const std::string new_title(cut_chars(trim_white_space(title), max_title_chars));

  const auto lock = session_lock(locks, target->bucket, target->id);
  std::lock_guard guard(*lock);
  auto indexed = update_index(locks, target->bucket, [&](std::vector<json>& entries) {
    for (json& entry : entries) {
      if (has_id(entry, target->id)) entry["title"] = new_title;
    }
  });
  if (!indexed) return to_result(std::move(indexed));

  const fs::path doc = document_path(target->bucket, target->id);
  json value = read_json_file(doc, session_cap_bytes);
  if (!value.is_object()) return json(nullptr);
  value["title"] = new_title;
  return to_result(write_json_file(locks, doc, value, session_cap_bytes));
}

}  // namespace vexlo
