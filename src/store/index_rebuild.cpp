#include "store/index_rebuild.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/text.h"
#include "command/answer_words.h"
#include "platform/fs.h"
#include "platform/fs_at.h"
#include "store/bucket_files.h"
#include "store/json_file.h"
#include "store/sessions.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view rebuilt_index_name = "index.json";
constexpr std::string_view rebuild_record_name = "index.rebuilt";

// Puts `text` whole at the bucket's rebuild record: through "<name>.tmp",
// flushed.
std::expected<void, std::string> put_rebuild_record(const fs::path& bucket, std::string_view text) {
  const fs::path path = bucket / rebuild_record_name;
  fs::path temp = path;
  temp += ".tmp";
  if (auto written = platform::write_file_synced(temp, text); !written) {
    return std::unexpected(file_failure(FileStep::write, temp, written.error()));
  }
  if (auto put = platform::rename_file(temp, path); !put) {
    (void)remove_file(temp);
    return std::unexpected(file_failure(FileStep::write, path, put.error()));
  }
  return {};
}

// The most names of indexes kept aside by earlier rebuilds not told yet
// that a rebuild's record carries ("earlier"), the newest first.
constexpr std::size_t most_earlier_asides = 8;

// The name of an index kept aside as a record gives it (its file's name,
// the record naming it by any path to the bucket): empty for none, and for
// any name no index is kept aside under (is_aside_name). What is on disk is
// anyone's to write: only such a name is ever taken from a record.
std::string aside_name(const json& name) {
  if (!name.is_string()) return {};
  std::string file = fs::path(name.get_ref<const std::string&>()).filename().string();
  return is_aside_name(file, rebuilt_index_name) ? file : std::string();
}

// Adds to `names` the name of the index kept aside that `aside` gives
// (aside_name), unless it gives none, names `own` (the aside of the record
// they are told with) or one there already, or `names` holds
// most_earlier_asides already.
void add_earlier(json& names, const json& aside, const std::string& own) {
  const std::string name = aside_name(aside);
  if (name.empty() || name == own || names.size() >= most_earlier_asides) return;
  if (std::find(names.begin(), names.end(), json(name)) == names.end()) names.push_back(name);
}

// Adds to `record` ("earlier") the names of the indexes that `older`, the
// record or notice of a rebuild not told yet, tells of: its own aside, then
// those it names as earlier, each once, at most most_earlier_asides.
void name_earlier(json& record, const json& older) {
  if (!older.is_object()) return;
  json names = record.value("earlier", json::array());
  const std::string own = aside_name(record.value("aside", json()));
  add_earlier(names, older.value("aside", json()), own);
  if (const auto it = older.find("earlier"); it != older.end() && it->is_array()) {
    for (const json& aside : *it) add_earlier(names, aside, own);
  }
  if (!names.empty()) record["earlier"] = std::move(names);
}

// Writes the record of a rebuild whole. Whatever stands at its name that is
// no plain file (a folder, which the rename could never replace) is put out
// of the way first, as the bucket's other records are. A record it replaces
// that `untold` says was not told has its asides named in `record` first
// (name_earlier), so that no rebuild's aside goes untold for a later one.
// The record it replaced, or none.
template <class Untold>
std::expected<std::optional<std::string>, std::string> write_rebuild_record(const fs::path& bucket, json& record,
                                                                           Untold untold) {
  auto before = read_record(bucket, rebuild_record_name, rebuild_record_cap_bytes);
  if (!before) return before;
  if (*before && untold(**before)) {
    if (const auto older = parse_json(**before)) name_earlier(record, *older);
  }
  const auto text = rebuild_record_text(record);
  if (!text) return std::unexpected(file_failure(FileStep::write, bucket / rebuild_record_name, EFBIG));
  if (auto put = put_rebuild_record(bucket, *text); !put) return std::unexpected(std::move(put.error()));
  return before;
}

// The notice that `record`, the record of a rebuild (or its notice kept in
// the program), tells, in the one shape the page hears, whatever the record
// holds: "aside" (empty for none) and "earlier" (each once, not the aside
// again, as many as a record keeps) name only indexes kept aside
// (aside_name), beside the record, as the bucket is named here: their
// writer may have reached the bucket by another path; "cause" is one of the
// three, "damaged" where the record gives none; "listed" and "unread" are
// counts, 0 where the record gives none.
json notice_of(const fs::path& bucket, const json& record) {
  const std::string aside = aside_name(record.value("aside", json()));
  json names = json::array();
  if (const auto listed = record.find("earlier"); listed != record.end() && listed->is_array()) {
    for (const json& name : *listed) add_earlier(names, name, aside);
  }
  json earlier = json::array();
  for (const json& name : names) earlier.push_back((bucket / name.get<std::string>()).string());
  const json cause = record.value("cause", json());
  const auto count = [&](const char* member) {
    const json value = record.value(member, json());
    return value.is_number_unsigned() ? value : json(0);
  };
  return {{"aside", aside.empty() ? std::string() : (bucket / aside).string()},
          {"cause", cause == "missing" || cause == "incomplete" ? cause : json("damaged")},
          {"listed", count("listed")},
          {"unread", count("unread")},
          {"earlier", std::move(earlier)}};
}

// Puts the rebuild record back as `before` (write_rebuild_record) was, once
// the rebuild it told of failed: that record again, or none (also where it
// cannot be written again, a full disk say: an earlier rebuild left untold
// rather than one told that did not happen).
void put_back_rebuild_record(const fs::path& bucket, const std::optional<std::string>& before) {
  if (before && put_rebuild_record(bucket, *before)) return;
  (void)remove_file(bucket / rebuild_record_name);
}

// A text member of an entry: as long as a title at most, so that the
// entries of any chats fit the index's cap.
json entry_text(const json& text) {
  return std::string(cut_chars(text.get_ref<const std::string&>(), max_title_chars));
}

}  // namespace

std::optional<std::string> rebuild_record_text(json record) {
  std::string text = dump_json(record);
  while (text.size() > rebuild_record_cap_bytes) {
    const auto earlier = record.find("earlier");
    const auto aside = record.find("aside");
    if (earlier != record.end() && earlier->is_array() && !earlier->empty()) {
      earlier->erase(earlier->size() - 1);
      if (earlier->empty()) record.erase(earlier);
    } else if (aside != record.end() && aside->is_string() &&
               fs::path(aside->get_ref<const std::string&>()).has_parent_path()) {
      *aside = fs::path(aside->get_ref<const std::string&>()).filename().string();
    } else {
      return std::nullopt;
    }
    text = dump_json(record);
  }
  return text;
}

std::optional<json> entry_of_document(std::string_view id, const json& document) {
  if (!document.is_object()) return std::nullopt;
  json entry = json::object();
  entry["id"] = id;
  for (const char* member : {"title", "mode", "externalId"}) {
    if (const auto it = document.find(member); it != document.end() && it->is_string()) {
      entry[member] = entry_text(*it);
    }
  }
  for (const char* member : {"createdAt", "updatedAt", "pinnedAt"}) {
    if (const auto it = document.find(member); it != document.end() && it->is_number()) entry[member] = *it;
  }
  if (const auto turns = document.find("turns"); turns != document.end() && turns->is_array()) {
    entry["turnCount"] = turns->size();
  }
  if (const auto persona = document.find("persona"); persona != document.end() && persona->is_object()) {
    if (const auto avatar = persona->find("avatar"); avatar != persona->end() && avatar->is_string()) {
      entry["personaAvatar"] = entry_text(*avatar);
    }
  }
  return entry;
}

namespace {

// The id of a chat's document `name` ("<id>.json"), none for any other
// file of the bucket and for a chat whose deletion is under way.
std::optional<std::string> chat_id_of(std::string_view name, const std::unordered_set<std::string>& deleting) {
  constexpr std::string_view suffix = ".json";
  if (!name.ends_with(suffix)) return std::nullopt;
  std::string id(name.substr(0, name.size() - suffix.size()));
  if (!check_session_id(id) || deleting.contains(id)) return std::nullopt;
  return id;
}

// The list's entry of the chat in the bucket's file `name`: none for one
// that does not read as a chat (it does not parse, is no object, is no
// plain file, or the system refuses it to the app for good); the error of
// a read the system failed for a passing fault.
std::expected<std::optional<json>, int> chat_entry(const fs::path& bucket, const std::string& name,
                                                   std::string_view id) {
  auto text = read_plain_bucket_file(bucket, name, session_cap_bytes);
  // A chat the system refuses to the app for good (another user's file)
  // is left out and counted, as one that does not parse: a list that
  // always failed for it would show none of the others.
  if (!text && (text.error() == EACCES || text.error() == EPERM)) return std::nullopt;
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto document = parse_document_text(**text);
  if (!document) return std::nullopt;
  return entry_of_document(id, *document);
}

}  // namespace

std::expected<std::optional<RebuildCause>, int> index_falls_short(const fs::path& bucket,
                                                                  const std::vector<json>* entries,
                                                                  const std::unordered_set<std::string>& deleting) {
  auto folder = platform::open_dir(bucket);
  if (!folder) {
    if (folder.error() == ENOENT) return std::nullopt;
    return std::unexpected(folder.error());
  }
  auto names = platform::read_dir_entries(folder->get());
  if (!names) return std::unexpected(names.error());
  std::unordered_set<std::string_view> listed;
  if (entries != nullptr) {
    for (const json& entry : *entries) {
      const auto it = entry.is_object() ? entry.find("id") : entry.end();
      if (it != entry.end() && it->is_string()) listed.insert(it->get_ref<const std::string&>());
    }
  }
  // A chat the system fails to read now is looked at again by a later look.
  int unread = 0;
  for (const platform::DirEntryInfo& found : *names) {
    const auto id = chat_id_of(found.name, deleting);
    if (!id || listed.contains(*id)) continue;
    if (entries == nullptr) return RebuildCause::missing;
    const auto entry = chat_entry(bucket, found.name, *id);
    if (!entry) unread = entry.error();
    if (entry && *entry) return RebuildCause::incomplete;
  }
  if (unread != 0) return std::unexpected(unread);
  return std::nullopt;
}

std::expected<std::vector<json>, std::string> rebuild_index(PathLocks& locks, const fs::path& bucket,
                                                            const std::unordered_set<std::string>& deleting,
                                                            RebuildCause cause) {
  auto folder = platform::open_dir(bucket);
  if (!folder) return std::unexpected(file_failure(FileStep::read, bucket, folder.error()));
  auto names = platform::read_dir_entries(folder->get());
  if (!names) return std::unexpected(file_failure(FileStep::read, bucket, names.error()));
  std::vector<json> entries;
  std::size_t unread = 0;
  for (const platform::DirEntryInfo& found : *names) {
    const auto id = chat_id_of(found.name, deleting);
    if (!id) continue;
    auto entry = chat_entry(bucket, found.name, *id);
    if (!entry) return std::unexpected(file_failure(FileStep::read, bucket / found.name, entry.error()));
    if (!*entry) {
      ++unread;
      continue;
    }
    entries.push_back(std::move(**entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
    const double left = index_sort_key(a);
    const double right = index_sort_key(b);
    return left != right ? left < right : a["id"].get_ref<const std::string&>() < b["id"].get_ref<const std::string&>();
  });
  const std::string text = dump_json(json(entries));
  const std::uint64_t cap = index_cap(bucket, text.size());
  if (text.size() > cap)
    return std::unexpected(index_too_large(bucket / rebuilt_index_name, text.size(), entries.size(), cap));

  // The damaged index stays beside the new one, under a name of its own.
  const fs::path index = bucket / rebuilt_index_name;
  // What is no plain file (a folder, a FIFO, a link) is moved aside whole.
  const bool second_name = !no_plain_file(index);
  const auto aside = second_name ? keep_document_aside(index) : move_aside(index);
  if (!aside) return std::unexpected(aside.error());
  // Where the new index then fails to take its place (one the system will
  // not let be replaced), the damaged one stays at its name as it was, and
  // the second name given it goes again: every use of the bucket tries the
  // rebuild again, and would leave another. The record of the rebuild goes
  // back to what it was, so that no rebuild that did not happen is told.
  std::optional<std::optional<std::string>> recorded_over;
  // An earlier rebuild's notice kept in this process (its record could not
  // be written) gives way to this one's, and comes back where this fails.
  const auto id = platform::folder_id_of(folder->get());
  std::optional<json> kept_before = id ? locks.take_notice(*id) : std::nullopt;
  const auto failed = [&](std::string error) -> std::expected<std::vector<json>, std::string> {
    if (second_name && *aside) (void)remove_file(**aside);
    if (recorded_over) put_back_rebuild_record(bucket, *recorded_over);
    if (kept_before) locks.keep_notice(*id, std::move(*kept_before));
    return std::unexpected(std::move(error));
  };
  const char* told = cause == RebuildCause::damaged   ? "damaged"
                     : cause == RebuildCause::missing ? "missing"
                                                      : "incomplete";
  json record = {
      {"aside", aside->value_or(fs::path()).string()}, {"cause", told}, {"listed", entries.size()}, {"unread", unread}};
  if (kept_before) name_earlier(record, *kept_before);
  // A record that cannot be written (one the system will not let be
  // replaced, a full disk) stops no rebuild: the list is made again all the
  // same, and its notice is kept in this process for the next list instead.
  auto recorded = write_rebuild_record(
      bucket, record, [&](std::string_view before) { return !id || !locks.was_told(*id, before); });
  if (recorded) recorded_over = std::move(*recorded);
  if (auto written = write_json_temp(index, text, cap); !written) return failed(written.error());
  if (auto put = platform::rename_file(temp_path_for(index), index); !put) {
    (void)remove_file(temp_path_for(index));
    return failed(file_failure(FileStep::write, index, put.error()));
  }
  platform::sync_folder(bucket);
  if (!recorded && id) locks.keep_notice(*id, record);
  return entries;
}

std::uint64_t index_cap(const fs::path& bucket, std::uint64_t size, std::size_t more) {
  if (size <= session_index_cap_bytes) return session_index_cap_bytes;
  const std::uint64_t most_names = session_index_ceiling_bytes / session_index_entry_cap_bytes;
  std::uint64_t names = more;
  std::error_code ec;
  for (fs::directory_iterator it(bucket, ec), end; !ec && it != end && names < most_names; it.increment(ec)) ++names;
  return std::clamp(names * session_index_entry_cap_bytes, session_index_cap_bytes, session_index_ceiling_bytes);
}

std::string index_too_large(const fs::path& index, std::uint64_t size, std::size_t chats, std::uint64_t cap) {
  return std::string(write_failed_word) + index.string() + ": the list of " +
         to_text(static_cast<unsigned long long>(chats)) + " chats would take " +
         to_text(static_cast<unsigned long long>(size)) + " bytes, more than the " +
         to_text(static_cast<unsigned long long>(cap)) + " bytes this folder's list may hold";
}

std::optional<json> take_rebuild_notice(PathLocks& locks, const fs::path& bucket) {
  // Taking it removes it: asked first, as every change of the data folder is.
  if (!locks.may_write(bucket / rebuild_record_name)) return std::nullopt;
  const auto folder = platform::open_dir(bucket);
  const auto id = folder ? platform::folder_id_of(folder->get()) : std::unexpected(folder.error());
  std::optional<json> record;
  auto text = read_plain_bucket_file(bucket, rebuild_record_name, rebuild_record_cap_bytes);
  if (text && *text) {
    // One that cannot be taken away (the system will not let it be
    // removed) is told once in this process, not at every list, nor again
    // once it can be.
    const bool removed = remove_file(bucket / rebuild_record_name).has_value();
    if (removed ? !(id && locks.forget_told(*id, **text)) : (id && locks.told_once(*id, **text))) {
      record = parse_json(**text);
    }
  }
  // A rebuild whose record could not be written is newer than any record
  // that stood there.
  if (id) {
    if (auto kept = locks.take_notice(*id)) record = std::move(kept);
  }
  if (!record || !record->is_object()) return std::nullopt;
  return notice_of(bucket, *record);
}

}  // namespace vexlo
