#include "store/session_search.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "command/answer_words.h"
#include "command/managed.h"
#include "platform/fs.h"
#include "store/data_folder.h"
#include "store/json_file.h"
#include "store/sessions.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t min_prefix_bytes = 4;
constexpr std::string_view invalid_prefix_message = "Geçersiz önek.";

std::string string_member(const json& entry, const char* name) {
  const auto it = entry.find(name);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A name the purge may remove: a store id that begins with the prefix.
bool purgeable_name(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && check_store_id(name).has_value();
}

// The first failure of a purge; the purge goes on after it.
struct Failures {
  std::optional<std::string> first;
  void add(const fs::path& path, const std::error_code& ec) {
    if (ec) add(file_failure(FileStep::remove, path, ec.value()));
  }
  void add(std::string message) {
    if (!first) first = std::move(message);
  }
};

struct Listed {
  fs::path path;
  std::string name;
  fs::file_type type;  // of the entry itself, links not followed
};

// The entries of a folder. A missing folder has none; any other listing
// failure is recorded.
std::vector<Listed> list_folder(const fs::path& dir, Failures& failures) {
  std::vector<Listed> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec.value() != ENOENT && ec.value() != ENOTDIR) failures.add(dir, ec);
    return out;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code type_ec;
    const fs::file_status st = it->symlink_status(type_ec);
    if (type_ec) {
      if (type_ec.value() != ENOENT) failures.add(it->path(), type_ec);
      continue;
    }
    out.push_back({it->path(), it->path().filename().string(), st.type()});
  }
  if (ec) failures.add(dir, ec);
  return out;
}

bool remove_plain(const fs::path& path, Failures& failures) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec.value() != ENOENT) {
    failures.add(path, ec);
    return false;
  }
  return true;
}

// The key of a local document's file name, "<key>.json", or empty.
std::string_view local_doc_key(std::string_view name) {
  constexpr std::string_view suffix = ".json";
  if (!name.ends_with(suffix)) return {};
  return name.substr(0, name.size() - suffix.size());
}

// What a write of local/<key>.json leaves beside it: its temporary files
// ("<key>.tmp" of older writers, "<key>.<pid>-<random>.tmp") and the copies
// "<key>.json.invalid-<time>". Answers the key, or empty.
std::string_view local_leftover_key(std::string_view name) {
  if (name.ends_with(".tmp")) return name.substr(0, name.find('.'));
  const auto at = name.find(".json.invalid-");
  if (at == std::string_view::npos) return {};
  return name.substr(0, at);
}

}  // namespace

bool json_contains_text(const json& value, std::string_view needle) {
  switch (value.type()) {
    case json::value_t::string:
      return search_fold(value.get_ref<const std::string&>()).find(needle) != std::string::npos;
    case json::value_t::array:
      for (const json& element : value) {
        if (json_contains_text(element, needle)) return true;
      }
      return false;
    case json::value_t::object:
      for (const auto& [name, member] : value.items()) {
        if (name == "checkpoints") continue;
        if (json_contains_text(member, needle)) return true;
      }
      return false;
    default:
      return false;
  }
}

CommandResult sessions_search(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(query, std::string, "query");
  json hits = json::array();
  json unread = json::array();
  const std::string needle = search_fold(trim_white_space(query));
  if (needle.empty()) return json{{"hits", std::move(hits)}, {"unread", std::move(unread)}};

  const fs::path& data_dir = in.managed.data->path();
  auto entries = read_index_sorted(in.managed.data->documents(), data_dir, bucket);
  if (!entries) return std::unexpected(json(entries.error()));
  const fs::path dir = *bucket_dir(data_dir, bucket);

  for (const json& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto id_it = entry.find("id");
    if (id_it == entry.end() || !id_it->is_string()) continue;
    const std::string& id = id_it->get_ref<const std::string&>();
    const std::string title = string_member(entry, "title");
    if (search_fold(title).find(needle) != std::string::npos) {
      hits.push_back(id);
      continue;
    }
    if (!check_session_id(id)) continue;
    // A chat that cannot be searched is named with why, never left out
    // unseen: the list shows it, so the search must say it could not look.
    auto document = read_chat(dir, id);
    if (!document) {
      unread.push_back({{"id", id}, {"title", title}, {"error", std::move(document.error())}});
    } else if (json_contains_text(*document, needle)) {
      hits.push_back(id);
    }
  }
  return json{{"hits", std::move(hits)}, {"unread", std::move(unread)}};
}

CommandResult sessions_purge(Invocation& in) {
  VX_ARG(prefix, std::string, "prefix");
  if (auto ok = check_store_id(prefix); !ok) return to_result(std::move(ok));
  if (prefix.size() < min_prefix_bytes) return std::unexpected(json(invalid_prefix_message));

  const DataFolder& data = *in.managed.data;
  PathLocks& documents = data.documents();
  const fs::path& data_dir = data.path();
  // Only from the data folder this program holds: where its name leads to
  // another folder now (or it cannot be written), nothing is removed, and
  // the answer says so rather than that nothing was left to remove. What it
  // lists and removes from then on is reached through the folder held, so
  // that a purge that waited for a bucket while the folder was moved ends
  // there and removes nothing of what was put at its name.
  // Asked for what it removes in each folder it lists: neither is followed
  // where it is a link, to a folder whose lock is not held.
  for (const char* folder : {"sessions", "local"}) {
    if (auto may = documents.may_write(data_dir / folder / prefix); !may) return std::unexpected(json(may.error()));
  }
  const fs::path held = documents.through_held(data_dir);
  std::uint64_t count = 0;
  Failures failures;

  for (const Listed& entry : list_folder(held / "sessions", failures)) {
    if (entry.type != fs::file_type::directory || !purgeable_name(entry.name, prefix)) continue;
    if (auto removed = remove_bucket(documents, data_dir / "sessions" / entry.name); removed) {
      ++count;
    } else {
      failures.add(std::move(removed.error()));
    }
  }

  for (const Listed& entry : list_folder(held / "local", failures)) {
    if (entry.type == fs::file_type::directory || entry.type == fs::file_type::symlink) continue;
    const std::string_view key = local_doc_key(entry.name);
    if (!key.empty() && purgeable_name(key, prefix)) {
      if (remove_plain(entry.path, failures)) ++count;
    } else if (const std::string_view of = local_leftover_key(entry.name); !of.empty() && purgeable_name(of, prefix)) {
      // Not counted: what a write left beside a document goes with it.
      remove_plain(entry.path, failures);
    }
  }

  // Data that stays on disk is never reported removed.
  if (failures.first) return std::unexpected(json(documents.named(std::move(*failures.first))));
  return json(count);
}

}  // namespace vexlo
