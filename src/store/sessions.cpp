#include "store/sessions.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/managed.h"
#include "base/os_error.h"
#include "base/text.h"
#include "platform/fs.h"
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

// One session to save: its id (checked), index entry and document.
struct SessionRecord {
  std::string id;
  json meta;
  json data;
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

// How many documents' texts TextsAhead keeps ready at most.
constexpr std::size_t texts_ahead = 2;

// The texts of the records' documents, made in order on a thread of its own
// while the ones before them are written: serialising a document overlaps
// with flushing the one before it to the disk. Where no thread can be had (or
// it stopped), a text is made when it is asked for.
class TextsAhead {
 public:
  explicit TextsAhead(const std::vector<SessionRecord>& records) : records_(records) {
    if (records.size() < 2) return;
    try {
      thread_ = std::jthread([this](std::stop_token stop) { make(stop); });
    } catch (const std::system_error&) {
      // Made one by one below.
    }
  }

  // The text of the next record's document.
  std::string next() {
    const std::size_t index = taken_++;
    if (thread_.joinable()) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !ready_.empty() || done_; });
      if (!ready_.empty()) {
        std::string text = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return text;
      }
    }
    return dump_json(records_[index].data);
  }

 private:
  void make(std::stop_token stop) {
    try {
      for (const SessionRecord& record : records_) {
        std::string text = dump_json(record.data);
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return ready_.size() < texts_ahead; })) break;
        ready_.push_back(std::move(text));
        changed_.notify_all();
      }
    } catch (...) {
      // The rest is made by next() (whose failure is the call's).
    }
    std::lock_guard guard(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  const std::vector<SessionRecord>& records_;
  std::size_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::string> ready_;
  bool done_ = false;
  std::jthread thread_;  // declared last: stopped and joined first
};

// Saves the records into the bucket in their order: each document whole,
// then the index once, under the locks of every session concerned (taken in
// the order of their ids, so that two such saves never wait on each other
// in a circle) and then the index's. A failed document write stops the
// saving; the index still gets the entries of the documents written before
// it, and the failure is the answer.
std::expected<void, std::string> save_sessions(PathLocks& locks, const fs::path& bucket,
                                               std::vector<SessionRecord> records) {
  if (records.empty()) return {};
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::shared_ptr<std::mutex>> held;
  std::vector<std::unique_lock<std::mutex>> guards;
  for (const auto& id : ids) {
    held.push_back(session_lock(locks, bucket, id));
    guards.emplace_back(*held.back());
  }

  // Each document is flushed as it is written; their folder entries once,
  // before the index names them.
  std::expected<void, std::string> failure;
  std::size_t written = 0;
  {
    TextsAhead texts(records);
    for (; written < records.size(); ++written) {
      failure = write_json_text(locks, document_path(bucket, records[written].id), texts.next(), session_cap_bytes,
                                platform::FolderSync::by_caller);
      if (!failure) break;
    }
  }
  if (written == 0) return failure;
  platform::sync_folder(bucket);
  auto indexed = update_index(locks, bucket, [&](std::vector<json>& entries) {
    for (std::size_t i = 0; i < written; ++i) {
      remove_entries_of(entries, records[i].id);
      entries.push_back(std::move(records[i].meta));
    }
  });
  if (!failure) return failure;
  return indexed;
}

// The records of the argument `sessions` (its shape only), moved out of the
// call's arguments so that the documents are held once; or the argument's error.
std::expected<std::vector<SessionRecord>, json> restore_records(Invocation& in) {
  const auto refuse = [&](const std::string& problem) {
    return std::unexpected(invalid_args("sessions", in.command, problem));
  };
  const auto found = in.args.is_object() ? in.args.find("sessions") : in.args.end();
  if (found == in.args.end()) return refuse("missing required key sessions");
  json& sessions = *found;
  if (!sessions.is_array()) return refuse(detail::invalid_type(sessions, "a sequence"));
  if (sessions.size() > max_restore_sessions) {
    return refuse("invalid length " + to_text(static_cast<unsigned long long>(sessions.size())) +
                  ", expected at most " + to_text(static_cast<unsigned long long>(max_restore_sessions)) + " sessions");
  }
  std::vector<SessionRecord> records;
  records.reserve(sessions.size());
  for (json& item : sessions) {
    if (!item.is_object()) return refuse(detail::invalid_type(item, "struct StoredSession"));
    for (const char* field : {"id", "meta", "data"}) {
      if (!item.contains(field)) return refuse(std::string("missing field `") + field + "`");
    }
    auto id = detail::to_string_arg(item["id"]);
    if (!id) return refuse(id.error());
    records.push_back({std::move(*id), std::move(item["meta"]), std::move(item["data"])});
  }
  sessions = nullptr;
  return records;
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

  std::vector<SessionRecord> records;
  records.push_back({std::move(target->id), std::move(meta), std::move(data)});
  return to_result(save_sessions(locks, target->bucket, std::move(records)));
}

CommandResult sessions_restore(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  auto records = restore_records(in);
  if (!records) return std::unexpected(std::move(records.error()));
  const AppState& state = *in.managed.state;
  // Every session is checked as session_save checks one, before anything is written.
  for (SessionRecord& record : *records) {
    if (auto ok = check_session_id(record.id); !ok) return std::unexpected(json(ok.error()));
  }
  auto dir = bucket_dir(state.data_dir(), bucket);
  if (!dir) return std::unexpected(json(dir.error()));
  for (SessionRecord& record : *records) {
    if (!record.meta.is_object()) return std::unexpected(json(invalid_meta_message));
    record.meta["id"] = record.id;
  }
  return to_result(save_sessions(state.documents(), *dir, std::move(*records)));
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
