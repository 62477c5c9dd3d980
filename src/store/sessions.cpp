#include "store/sessions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/hash.h"
#include "base/os_error.h"
#include "base/text.h"
#include "command/answer_words.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/fs_at.h"
#include "platform/slow_peers.h"
#include "store/bucket_files.h"
#include "store/index_rebuild.h"
#include "store/json_file.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view index_name = "index.json";
// Beside the documents; neither can be a document's name (ids hold no dot).
constexpr std::string_view lock_name = "index.lock";
constexpr std::string_view restore_record_name = "index.restore";
// The ids whose deletion is under way or could not remove their document.
constexpr std::string_view deletions_record_name = "index.deleting";
// The rename under way: its chat and new title.
constexpr std::string_view rename_record_name = "index.renaming";
constexpr std::string_view not_found_message = chat_gone_answer;
// The most a change waits for the bucket, behind this process's other
// changes of it and another program's hold together.
constexpr auto bucket_wait = std::chrono::seconds(30);
// The most a restore's record is read: its entries fit the index's cap, and
// beside them one hash per session.
constexpr std::uint64_t restore_record_cap_bytes = 2 * session_index_cap_bytes;
// The most the deletions record is read: ids of at most 64 bytes each.
constexpr std::uint64_t deletions_record_cap_bytes = 1'048'576;
// The most the rename record is read: an id and a title of at most
// max_title_chars characters, each written out as JSON escapes at worst.
constexpr std::uint64_t rename_record_cap_bytes = 4'096;

fs::path document_path(const fs::path& bucket, std::string_view id) { return bucket / (std::string(id) + ".json"); }

// The chat's document at `path` as it reads (null where there is none), a
// link never followed: it may name any file, which must neither be shown
// as the chat nor written into it. "Okunamadı: <path>: <what is wrong>".
std::expected<json, std::string> read_chat_document(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    return std::unexpected(std::string(read_failed_word) + path.string() + ": a link, not a file of its own");
  }
  return read_json_document(path, session_cap_bytes);
}

std::expected<std::vector<std::string>, std::string> recorded_deletions(const fs::path& bucket);

// The bucket's index as it is on disk: its entries (none for a missing
// index, which `missing` tells), or, in `damaged`, what is wrong with an
// index that is there but is no array of entries ("<path>: <what is
// wrong>", by line where it does not parse), or no plain file (a folder, a
// FIFO, a link). "Okunamadı: <path>: <error>"
// for one the system fails to read (a passing failure must not empty the
// list at the next write).
struct IndexFile {
  std::vector<json> entries;
  std::optional<std::string> damaged;
  bool missing = false;
};
std::expected<IndexFile, std::string> read_index_file(const fs::path& bucket) {
  const fs::path path = bucket / index_name;
  // Whatever else stands there is damage the rebuild puts aside.
  if (auto odd = no_plain_file(path)) return IndexFile{{}, path.string() + ": " + *odd};
  std::error_code size_ec;
  const std::uintmax_t size = fs::file_size(path, size_ec);
  auto value = inspect_json_document(path, index_cap(bucket, size_ec ? 0 : size));
  if (!value) {
    if (value.error().unreadable) return std::unexpected(std::string(read_failed_word) + value.error().text);
    return IndexFile{{}, std::move(value.error().text)};
  }
  if (value->is_array()) return IndexFile{value->get<std::vector<json>>(), std::nullopt};
  std::error_code ec;
  if (value->is_null() && !fs::exists(fs::symlink_status(path, ec))) return IndexFile{{}, std::nullopt, true};
  return IndexFile{{}, path.string() + ": not an array of entries"};
}

// The look at the bucket's folder a use makes before its index is trusted
// (`due`), and whether the system failed it (`failed`: the folder or a chat
// the index leaves out could not be read now), which finds nothing short.
struct FolderLook {
  bool due = false;
  bool failed = false;
  bool listing = false;  // made for a list, which gives what the index holds
};

// Whether a look at the bucket's folder is due before its index is
// trusted: the first use of the bucket in this process, and every use
// while its index is missing.
bool folder_look_due(PathLocks& locks, const fs::path& bucket, const IndexFile& index) {
  return locks.first_look(bucket) || index.missing;
}

// `result` of a use of the bucket that made the look at its folder
// (`look`): where the use failed (the bucket not had, or its rebuild not put
// in place), or the look itself did, the look is due again at the next use,
// so that the chats the index leaves out stay unlisted only till then.
template <class Result>
Result look_made(PathLocks& locks, const fs::path& bucket, const FolderLook& look, Result result) {
  if ((!result || look.failed) && look.due) locks.look_again(bucket);
  return result;
}

// The entries of the bucket's index for a holder of the bucket. An index
// that is no array of entries is rebuilt from the bucket's documents first,
// leaving out the chats whose deletion is under way (rebuild_index); so is
// one that is missing, or leaves out a chat of the bucket, where `look`
// (folder_look_due) asks for the folder to be looked at; a look the system
// fails, or a rebuild it asked for that fails, is told there, and the index
// is taken as it stands.
std::expected<std::vector<json>, std::string> held_index_entries(PathLocks& locks, const fs::path& bucket,
                                                                 FolderLook* look = nullptr) {
  auto index = read_index_file(bucket);
  if (!index) return std::unexpected(std::move(index.error()));
  const bool looking = look != nullptr && look->due;
  if (!index->damaged && !looking && !index->missing) return std::move(index->entries);
  // A missing index is looked for at every use: this use makes the look,
  // whatever the bucket's first look said.
  if (look != nullptr && index->missing) look->due = true;
  auto deleting = recorded_deletions(bucket);
  if (!deleting) return std::unexpected(deleting.error());
  const std::unordered_set<std::string> not_chats(deleting->begin(), deleting->end());
  std::optional<RebuildCause> cause;
  if (index->damaged) {
    cause = RebuildCause::damaged;
  } else {
    auto shortfall = index_falls_short(bucket, index->missing ? nullptr : &index->entries, not_chats);
    if (!shortfall && look != nullptr) look->failed = true;
    cause = shortfall.value_or(std::nullopt);
  }
  if (!cause) return std::move(index->entries);
  auto rebuilt = rebuild_index(locks, bucket, not_chats, *cause);
  // A rebuild the look asked for that could not be made (a chat the system
  // will not read now, a full disk) fails not the use: the index is taken
  // as it stands, every chat still on disk, and the look is made again at
  // the next use.
  if (!rebuilt && look != nullptr && *cause != RebuildCause::damaged) {
    look->failed = true;
    // A missing index holds no chat: a list of it says why it has none to
    // give, where it would answer an empty list beside the chats on disk.
    if (index->missing && look->listing) return rebuilt;
    return std::move(index->entries);
  }
  return rebuilt;
}

// The index's text, or the refusal of one over its cap (index_too_large);
// `more` names about to be added to the bucket.
std::expected<std::string, std::string> index_text_of(const fs::path& bucket, const std::vector<json>& entries,
                                                      std::size_t more = 0) {
  std::string text = dump_json(json(entries));
  const std::uint64_t cap = index_cap(bucket, text.size(), more);
  if (text.size() > cap) return std::unexpected(index_too_large(bucket / index_name, text.size(), entries.size(), cap));
  return text;
}

std::expected<void, std::string> write_index(const fs::path& bucket, const std::vector<json>& entries) {
  auto text = index_text_of(bucket, entries);
  if (!text) return std::unexpected(std::move(text.error()));
  return write_held_json(bucket / index_name, *text, session_index_ceiling_bytes);
}

bool has_id(const json& entry, std::string_view id) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("id");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

void remove_entries_of(std::vector<json>& entries, std::string_view id) {
  std::erase_if(entries, [&](const json& e) { return has_id(e, id); });
}

// Reads the bucket's index, lets `change` edit the entries and writes them
// back. The caller holds the bucket.
template <class Change>
std::expected<void, std::string> update_index(PathLocks& locks, const fs::path& bucket, Change change) {
  auto entries = held_index_entries(locks, bucket);
  if (!entries) return std::unexpected(std::move(entries.error()));
  change(*entries);
  return write_index(bucket, *entries);
}

// How a restore's record knows the documents it writes, wherever the data
// folder has been copied or moved since: the hash of each one's text.
std::string document_hash(std::string_view text) { return sha256_hex(text); }

// Finishes the restore whose record the bucket holds, if any: each of its
// entries whose document holds what the restore wrote under its id (its
// hash is the one recorded) replaces that id's entries in the index. The
// record then goes. A record that does not parse (its writer stopped before
// it was whole, so before any document) or is no plain file just goes. A
// read of the record or of one of its documents that fails for a passing
// fault fails the call and keeps the record for the next use. The caller
// holds the bucket.
std::expected<void, std::string> finish_restore(PathLocks& locks, const fs::path& bucket) {
  const fs::path record_path = bucket / restore_record_name;
  auto text = read_record(bucket, restore_record_name, restore_record_cap_bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return {};
  const std::optional<json> record = parse_json(**text);
  if (record && record->is_object()) {
    const json listed = record->value("entries", json::array());
    const json hashes = record->value("written", json::object());
    const json::array_t none;
    const json::array_t& entries = listed.is_array() ? listed.get_ref<const json::array_t&>() : none;
    std::vector<const json*> written;
    for (const json& entry : entries) {
      const auto id_it = entry.is_object() ? entry.find("id") : entry.end();
      if (id_it == entry.end() || !id_it->is_string()) continue;
      const std::string& id = id_it->get_ref<const std::string&>();
      const auto hash = hashes.is_object() ? hashes.find(id) : hashes.end();
      if (!check_session_id(id) || hash == hashes.end() || !hash->is_string()) continue;
      const auto document = read_plain_bucket_file(bucket, id + ".json", session_cap_bytes);
      if (!document) return std::unexpected(file_failure(FileStep::read, document_path(bucket, id), document.error()));
      if (*document && document_hash(**document) == hash->get_ref<const std::string&>()) written.push_back(&entry);
    }
    if (!written.empty()) {
      auto indexed = update_index(locks, bucket, [&](std::vector<json>& index) {
        for (const json* entry : written) {
          remove_entries_of(index, (*entry)["id"].get_ref<const std::string&>());
          index.push_back(*entry);
        }
      });
      if (!indexed) return indexed;
    }
  }
  if (auto removed = remove_file(record_path); !removed) return removed;
  platform::sync_folder(bucket);
  return {};
}

// Replaces the bucket's record `name` with `text`, whole and flushed. Its
// folder entry is the caller's to flush.
std::expected<void, std::string> put_record(const fs::path& bucket, std::string_view name, std::string_view text) {
  const fs::path path = bucket / name;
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

// Gives the entries of the chat `id` the title `title`.
void retitle_entries(std::vector<json>& entries, std::string_view id, const std::string& title) {
  for (json& entry : entries) {
    if (has_id(entry, id)) entry["title"] = title;
  }
}

// Finishes the rename whose record the bucket holds, if any: the chat it
// names gets its title in its document (where that reads as a chat) and in
// the index, so that a rename cut short leaves the two agreeing. The record
// then goes; one that is not a rename's just goes. A document the system
// fails to read now fails the call and keeps the record for the next use.
// The caller holds the bucket.
std::expected<void, std::string> finish_rename(PathLocks& locks, const fs::path& bucket) {
  auto text = read_record(bucket, rename_record_name, rename_record_cap_bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return {};
  const std::optional<json> record = parse_json(**text);
  const auto member = [&](const char* name) -> const std::string* {
    if (!record || !record->is_object()) return nullptr;
    const auto it = record->find(name);
    return it != record->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* id = member("id");
  const std::string* given_title = member("title");
  if (id && given_title && check_session_id(*id)) {
    const std::string title(cut_chars(trim_white_space(*given_title), max_title_chars));
    const fs::path doc = document_path(bucket, *id);
    std::error_code ec;
    const bool link = fs::is_symlink(fs::symlink_status(doc, ec));
    auto value =
        link ? std::expected<json, DocumentFault>(json(nullptr)) : inspect_json_document(doc, session_cap_bytes);
    if (!value && value.error().unreadable && fs::is_regular_file(fs::symlink_status(doc, ec))) {
      return std::unexpected(std::string(read_failed_word) + value.error().text);
    }
    if (value && value->is_object() && value->value("title", json()) != json(title)) {
      (*value)["title"] = title;
      if (auto written = write_held_json(doc, dump_json(*value), session_cap_bytes); !written) return written;
    }
    auto indexed =
        update_index(locks, bucket, [&](std::vector<json>& entries) { retitle_entries(entries, *id, title); });
    if (!indexed) return indexed;
  }
  if (auto removed = remove_file(bucket / rename_record_name); !removed) return removed;
  platform::sync_folder(bucket);
  return {};
}

}  // namespace

std::size_t unfinished_restore_written(const fs::path& bucket) {
  auto text = read_plain_bucket_file(bucket, restore_record_name, restore_record_cap_bytes);
  if (!text || !*text) return 0;
  const std::optional<json> record = parse_json(**text);
  if (!record || !record->is_object()) return 0;
  const auto hashes = record->find("written");
  if (hashes == record->end() || !hashes->is_object()) return 0;
  std::size_t count = 0;
  for (const auto& [id, hash] : hashes->items()) {
    if (!hash.is_string() || !check_session_id(id)) continue;
    const auto document = read_plain_bucket_file(bucket, id + ".json", session_cap_bytes);
    if (document && *document && document_hash(**document) == hash.get_ref<const std::string&>()) ++count;
  }
  return count;
}

namespace {

// Removes what writes that never ended left in the bucket: their temporary
// files, and puts out of the way whatever else stands at such a name (a
// folder with something in it is renamed aside), so that no write of the
// bucket is blocked by it. Nobody writes in the bucket while it is held.
void remove_temporaries(const fs::path& bucket) {
  std::error_code ec;
  for (fs::directory_iterator it(bucket, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".tmp") (void)put_out_of_the_way_at(platform::by_whole_path, it->path());
  }
}

// Whether taking a bucket first finishes its interrupted restore and
// removes its left-over temporary files (what every change of it needs).
enum class Tidy { no, yes };

// Held around every change of one bucket, and around the finishing of its
// interrupted restore and its removal: one holder at a time among the
// threads of this process (a mutex) and among processes (the bucket's lock
// file). The wait for both together is bounded by bucket_wait (times the
// slow-peer factor, platform/slow_peers.h).
class BucketHold {
 public:
  static std::expected<BucketHold, std::string> take(PathLocks& locks, const fs::path& bucket, Tidy tidy = Tidy::yes) {
    const auto deadline = std::chrono::steady_clock::now() + platform::for_slow_peers(bucket_wait);
    // Asked for a file in it: the bucket's folder is on the way, and is never
    // followed where it is a link, to a folder whose lock is not held.
    if (auto may = locks.may_write(bucket / lock_name); !may) return std::unexpected(std::move(may.error()));
    BucketHold hold;
    // Reached from here on through the data folder held when it was asked
    // for: a folder put at the data folder's name since (the held one moved
    // away while this waits, say) is never written.
    hold.at_ = locks.through_held(bucket);
    if (auto made = platform::create_private_dirs(hold.at_); !made) {
      return std::unexpected(file_failure(FileStep::make_folder, bucket, made.error()));
    }
    const auto held_elsewhere = [&] {
      return std::unexpected(std::string(write_failed_word) +
                             fill("{} klasörünü başka bir program kilitli tutuyor.", {bucket.string()}));
    };
    hold.mutex_ = locks.lock_for(bucket / lock_name);
    hold.guard_ = std::unique_lock(*hold.mutex_, deadline);
    if (!hold.guard_.owns_lock()) return held_elsewhere();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Asked again before each open of the lock file and once it is held: the
    // bucket's folder may have been made a link while another held it. (A
    // data folder moved meanwhile is reached through the one held.)
    std::string refused;
    const auto still_may = [&]() -> std::expected<void, int> {
      auto may = locks.no_link_on_the_way(bucket / lock_name);
      if (may) return {};
      refused = std::move(may.error());
      return std::unexpected(ENOTDIR);
    };
    auto file =
        platform::FileLock::acquire(hold.at_ / lock_name, std::max(left, std::chrono::milliseconds(0)), still_may);
    if (!refused.empty()) return std::unexpected(std::move(refused));
    if (!file && file.error() == EWOULDBLOCK) return held_elsewhere();
    if (!file) return std::unexpected(file_failure(FileStep::write, bucket / lock_name, file.error()));
    hold.file_ = std::move(*file);
    // From here on the bucket is reached through its folder opened once
    // below the data folder held, never through a link, so that one swapped
    // in for it while it is held leads none of its changes elsewhere.
    hold.by_name_ = hold.at_;
    auto folder = locks.held_folder(bucket / lock_name);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (folder->valid()) {
      const auto found = platform::identity_at(folder->get(), std::string(lock_name));
      const auto held = hold.file_.identity();
      if (!found || !held || *found != *held) return std::unexpected(file_failure(FileStep::write, bucket, EXDEV));
      // Its changes go by paths: where the open folder has no name to be
      // reached by (/proc unmounted or covered), they would go by the
      // bucket's name, which a link swapped in later leads elsewhere, and a
      // save answered saved would be lost there. Refused instead.
      auto name = platform::open_name(folder->get());
      if (!name) return std::unexpected(file_failure(FileStep::write, bucket, ENOENT));
      hold.at_ = std::move(*name);
      hold.folder_ = std::move(*folder);
    }
    if (tidy == Tidy::no) return hold;
    if (auto finished = hold.told(locks, finish_restore(locks, hold.at_)); !finished) return std::unexpected(finished.error());
    remove_temporaries(hold.at_);
    if (auto finished = hold.told(locks, finish_rename(locks, hold.at_)); !finished) return std::unexpected(finished.error());
    return hold;
  }

  // The path by which the bucket held is reached: through its open folder,
  // or else through the data folder held (PathLocks::through_held).
  const fs::path& at() const { return at_; }

  // `result` with its failure naming the bucket's files by their names, not
  // by the path they were reached by.
  template <class T>
  std::expected<T, std::string> told(const PathLocks& locks, std::expected<T, std::string> result) const {
    if (!result) return std::unexpected(locks.named(told_by(std::move(result.error()), at_, by_name_)));
    return result;
  }

  // Whether what was done in the bucket's folder held is where its name
  // `bucket` leads: the folder itself (its device and inode as opened) still
  // stands at that name below the data folder held, met without following a
  // link on the way (PathLocks::still_in_held), so that a link put at its
  // name or on the way counts as another folder. One moved away meanwhile
  // (exchanged, or another put at its name with the lock file moved or
  // linked across) took the change out of every later read at that name:
  // "Yazılamadı: <bucket>: <EXDEV>" (a removal's step in place of the
  // write). With no data folder held, the lock file at the name is all that
  // tells the folder (open_folder).
  std::expected<void, std::string> still_at_name(const PathLocks& locks, const fs::path& bucket,
                                                 FileStep step = FileStep::write) const {
    const bool there = folder_.valid() ? locks.still_in_held(bucket / lock_name, folder_.get())
                                       : open_folder(bucket).has_value();
    if (!there) return std::unexpected(file_failure(step, bucket, EXDEV));
    return {};
  }

  // The bucket's folder to act in, opened again: the one held since the
  // bucket was taken, wherever it stands now, never another reached by its
  // name (a link at it or on the way, another folder put there or at the
  // data folder's name, the lock file moved or linked across). With no data
  // folder held, the one at its name whose lock file is held (open_folder).
  std::expected<platform::UniqueFd, int> open_held(const fs::path& bucket) const {
    if (folder_.valid()) return platform::open_subdir(folder_.get(), ".");
    return open_folder(bucket);
  }

  // The bucket's folder, open by its name, when it is the one whose lock
  // file is held: a link at its name is refused (ENOTDIR), another folder
  // there (the held one put aside meanwhile) with EXDEV.
  std::expected<platform::UniqueFd, int> open_folder(const fs::path& bucket) const {
    auto folder = platform::open_folder(bucket);
    if (!folder) return folder;
    const auto held = file_.identity();
    if (!held) return std::unexpected(held.error());
    const auto found = platform::identity_at(folder->get(), std::string(lock_name));
    if (!found || *found != *held) return std::unexpected(EXDEV);
    return folder;
  }

  // The end of the removal of the bucket, everything else in its open
  // folder `dir` gone: the lock file goes while it is still held, then the
  // folder, then the hold. A change that waited for the lock finds its file
  // gone once it has it, and takes it again where it now stands (FileLock).
  // A folder made again meanwhile is such a change's, made after the
  // removal: it stays, and the removal is done all the same; so does
  // whatever was put at the folder's name since it was opened.
  std::expected<void, std::string> remove_with_folder(const fs::path& bucket, int dir) && {
    if (auto removed = platform::remove_at(dir, std::string(lock_name), false); !removed && removed.error() != ENOENT) {
      return std::unexpected(file_failure(FileStep::remove, bucket / lock_name, removed.error()));
    }
    const auto gone = platform::remove_empty_folder(by_name_);
    file_ = platform::FileLock();
    if (!gone && gone.error() != ENOENT && gone.error() != ENOTEMPTY && gone.error() != EEXIST &&
        gone.error() != ENOTDIR) {
      return std::unexpected(file_failure(FileStep::remove, bucket, gone.error()));
    }
    return {};
  }

 private:
  BucketHold() = default;
  fs::path at_;
  fs::path by_name_;
  platform::UniqueFd folder_;
  std::shared_ptr<std::timed_mutex> mutex_;
  std::unique_lock<std::timed_mutex> guard_;
  platform::FileLock file_;  // declared last: let go first
};

// A bucket about to be read: an interrupted restore or rename of it is
// finished first (one look for each record when there is none; a failure
// leaves the record for the next use).
void finish_interrupted_changes(PathLocks& locks, const fs::path& bucket) {
  std::error_code ec;
  for (const std::string_view record : {restore_record_name, rename_record_name}) {
    if (fs::exists(fs::symlink_status(bucket / record, ec))) {
      (void)BucketHold::take(locks, bucket);
      return;
    }
  }
}

// The entries of the bucket's index for a reader that does not hold the
// bucket. An index found to be no array of entries, or (where a look at the
// folder is due) missing or leaving out a chat, is rebuilt by a holder.
std::expected<std::vector<json>, std::string> listed_entries(PathLocks& locks, const fs::path& bucket) {
  auto index = read_index_file(bucket);
  if (!index) return std::unexpected(std::move(index.error()));
  FolderLook look{folder_look_due(locks, bucket, *index)};
  if (!index->damaged) {
    if (!look.due) return std::move(index->entries);
    // Looked at without holding the bucket first: most buckets list every chat.
    const auto shortfall = index_falls_short(bucket, index->missing ? nullptr : &index->entries, {});
    look.failed = !shortfall;
    // A missing index holds no chat: a list of a folder that cannot be
    // looked at says why it has none to give.
    if (!shortfall && index->missing) {
      return look_made(locks, bucket, look,
                       std::expected<std::vector<json>, std::string>(
                           std::unexpected(file_failure(FileStep::read, bucket, shortfall.error()))));
    }
    if (!shortfall || !*shortfall) {
      return look_made(locks, bucket, look, std::expected<std::vector<json>, std::string>(std::move(index->entries)));
    }
  }
  const auto hold = BucketHold::take(locks, bucket);
  FolderLook held{.due = true, .listing = true};
  auto entries = hold ? hold->told(locks, held_index_entries(locks, hold->at(), &held))
                      : std::expected<std::vector<json>, std::string>(std::unexpected(hold.error()));
  look.failed = held.failed;
  return look_made(locks, bucket, look, std::move(entries));
}

// What a document of the bucket leaves on disk, by id: its own file and its
// copies kept aside ("<id>.json.invalid-<time>"), as one look at the folder
// found them, so that any number of deletions costs one look. The
// temporary files are gone already: taking the bucket removed them.
struct DocumentFiles {
  std::unordered_map<std::string, std::vector<fs::path>> by_id;
  bool complete = false;  // the whole folder was seen
};

DocumentFiles document_files(const fs::path& bucket) {
  DocumentFiles files;
  std::error_code ec;
  fs::directory_iterator it(bucket, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::size_t at = name.find(".json.invalid-");
    if (at == std::string::npos && name.ends_with(".json")) at = name.size() - 5;
    if (at != std::string::npos && at > 0) files.by_id[name.substr(0, at)].push_back(it->path());
  }
  files.complete = !ec;
  return files;
}

// Removes a document with the copies of it kept aside. Where the folder
// could not be seen whole, its own file is removed all the same.
std::expected<void, std::string> remove_document(const fs::path& bucket, std::string_view id,
                                                 const DocumentFiles& files) {
  std::expected<void, std::string> result;
  const auto found = files.by_id.find(std::string(id));
  if (!files.complete && found == files.by_id.end()) result = remove_file(document_path(bucket, id));
  if (found == files.by_id.end()) return result;
  for (const fs::path& file : found->second) {
    auto removed = remove_file(file);
    if (!removed && result) result = std::move(removed);
  }
  return result;
}

// The ids of the deletions record: the chats whose deletion was asked and
// whose documents may still be there. A record that does not parse lists
// none (it only lists documents to remove: without it, some of them stay
// unlisted until the bucket is purged).
std::expected<std::vector<std::string>, std::string> recorded_deletions(const fs::path& bucket) {
  auto text = read_record(bucket, deletions_record_name, deletions_record_cap_bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  std::vector<std::string> ids;
  const std::optional<json> record = *text ? parse_json(**text) : std::nullopt;
  if (!record || !record->is_array()) return ids;
  std::unordered_set<std::string_view> seen;
  for (const json& id : *record) {
    if (!id.is_string()) continue;
    const std::string& text_id = id.get_ref<const std::string&>();
    if (check_session_id(text_id) && seen.insert(text_id).second) ids.push_back(text_id);
  }
  return ids;
}

// Replaces the deletions record with `ids` (the latest ones that fit its
// cap), whole and flushed; none removes it. Its folder entry is the
// caller's to flush.
std::expected<void, std::string> record_deletions(const fs::path& bucket, std::vector<std::string> ids) {
  const fs::path path = bucket / deletions_record_name;
  if (ids.empty()) return remove_file(path);
  std::string text = dump_json(json(ids));
  while (text.size() > deletions_record_cap_bytes) {
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(ids.size() / 2));
    text = dump_json(json(ids));
  }
  return put_record(bucket, deletions_record_name, text);
}

// Removes the documents of the recorded deletions `ids` that the index
// `entries` no longer lists (a chat saved again since keeps its own) and
// keeps in the record those that could not be removed, for the next delete.
// The answer is that of the document of `id`.
std::expected<void, std::string> finish_deletions(const fs::path& bucket, const std::vector<json>& entries,
                                                  const std::vector<std::string>& ids, std::string_view id) {
  std::expected<void, std::string> result;
  std::vector<std::string> left;
  std::unordered_set<std::string_view> listed;
  for (const json& entry : entries) {
    const auto it = entry.is_object() ? entry.find("id") : entry.end();
    if (it != entry.end() && it->is_string()) listed.insert(it->get_ref<const std::string&>());
  }
  const DocumentFiles files = document_files(bucket);
  for (const std::string& each : ids) {
    if (listed.contains(each)) continue;
    auto removed = remove_document(bucket, each, files);
    if (removed) continue;
    left.push_back(each);
    if (each == id) result = std::move(removed);
  }
  // A record left as it was lists more than is left, which is harmless.
  (void)record_deletions(bucket, std::move(left));
  platform::sync_folder(bucket);
  return result;
}

// How many documents of one save are written and flushed at once: flushes
// of several files overlap on the disk, where one after another each waits
// for the one before it.
constexpr std::size_t writers_at_once = 4;

// Writes the records' documents into the bucket, several at a time, each
// whole and flushed into its temporary file, and puts them in place in the
// records' order (the caller holds the bucket, and no id comes twice). The
// first failure in that order stops the putting: the documents before it
// are in place, the ones after it untouched (what was made of them goes).
// Where no thread can be had, the caller's thread does the work alone.
class DocumentWriter {
 public:
  DocumentWriter(const fs::path& bucket, const std::vector<SessionRecord>& records)
      : bucket_(bucket), records_(records), made_(records.size()) {
    const std::size_t helpers = std::min(writers_at_once, records.size()) - 1;
    try {
      for (std::size_t i = 0; i < helpers; ++i) {
        threads_.emplace_back([this] {
          while (make_next()) {
          }
        });
      }
    } catch (const std::system_error&) {
      // Fewer hands.
    }
  }

  ~DocumentWriter() {
    {
      std::lock_guard guard(mutex_);
      next_ = records_.size();
    }
    threads_.clear();  // joined
    // What was made for documents never put in place.
    for (std::size_t i = placed_; i < records_.size(); ++i) {
      if (made_[i] && *made_[i]) (void)remove_file(temp_path_for(document_path(bucket_, records_[i].id)));
    }
  }

  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // Puts the documents in place in order, until the first failure; answers
  // how many are, and sets `failure`.
  std::size_t put_in_place(std::expected<void, std::string>& failure) {
    for (; placed_ < records_.size(); ++placed_) {
      failure = made(placed_);
      if (failure) {
        failure = put_json_temp(document_path(bucket_, records_[placed_].id), session_cap_bytes, Shape::object);
      }
      if (!failure) break;
    }
    return placed_;
  }

 private:
  // Makes the temporary file of the next record nobody has taken; false
  // when none is left.
  bool make_next() {
    std::size_t index = 0;
    {
      std::lock_guard guard(mutex_);
      if (next_ >= records_.size()) return false;
      index = next_++;
    }
    std::expected<void, std::string> result;
    try {
      const fs::path doc = document_path(bucket_, records_[index].id);
      result = write_json_temp(doc, dump_json(records_[index].data), session_cap_bytes);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("İç hata: ") + e.what());
    }
    std::lock_guard guard(mutex_);
    made_[index] = std::move(result);
    changed_.notify_all();
    return true;
  }

  // The outcome of making record `index`'s temporary file, helping with the
  // work while it is not there yet.
  std::expected<void, std::string> made(std::size_t index) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (next_ > index) {
          changed_.wait(lock, [&] { return made_[index].has_value(); });
          return *made_[index];
        }
      }
      make_next();
    }
  }

  const fs::path& bucket_;
  const std::vector<SessionRecord>& records_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<std::expected<void, std::string>>> made_;
  std::size_t next_ = 0;               // the next record to take
  std::size_t placed_ = 0;             // the records put in place; the caller's thread only
  std::vector<std::jthread> threads_;  // declared last: joined first
};

// The records with each id's last one only, in the order of those: an id
// saved twice in one call stands as it was saved the second time.
std::vector<SessionRecord> last_of_each(std::vector<SessionRecord> records) {
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < records.size(); ++i) last[records[i].id] = i;
  if (last.size() == records.size()) return records;
  std::vector<SessionRecord> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (last[records[i].id] == i) kept.push_back(std::move(records[i]));
  }
  return kept;
}

// The index `entries` once the first `count` records are saved: the entries
// of their ids give way to theirs, appended in their order.
std::vector<json> entries_after(std::vector<json> entries, const std::vector<SessionRecord>& records,
                                std::size_t count) {
  std::unordered_set<std::string_view> ids;
  for (std::size_t i = 0; i < count; ++i) ids.insert(records[i].id);
  std::erase_if(entries, [&](const json& entry) {
    if (!entry.is_object()) return false;
    const auto it = entry.find("id");
    return it != entry.end() && it->is_string() && ids.contains(it->get_ref<const std::string&>());
  });
  for (std::size_t i = 0; i < count; ++i) entries.push_back(records[i].meta);
  return entries;
}

// What a restore leaves in the bucket before its first document: its entries,
// and the hash of each document it writes.
std::string restore_record(const std::vector<SessionRecord>& records) {
  json written = json::object();
  json entries = json::array();
  for (const SessionRecord& record : records) {
    written[record.id] = document_hash(dump_json(record.data));
    entries.push_back(record.meta);
  }
  return dump_json(json{{"entries", std::move(entries)}, {"written", std::move(written)}});
}

// The save of `records` into the bucket `named_bucket`, held and reached at
// `bucket`.
std::expected<void, std::string> save_in(PathLocks& locks, const fs::path& named_bucket, const fs::path& bucket,
                                         const std::vector<SessionRecord>& records, Recorded recorded) {
  FolderLook look{locks.first_look(named_bucket)};
  auto entries = held_index_entries(locks, bucket, &look);
  auto read = look_made(locks, named_bucket, look, std::move(entries));
  if (!read) return std::unexpected(std::move(read.error()));
  const std::vector<json> before = std::move(*read);
  // Checked before anything is written; the new chats' documents count as
  // names of the folder.
  const auto index_text = index_text_of(bucket, entries_after(before, records, records.size()), records.size());
  if (!index_text) return std::unexpected(index_text.error());

  const fs::path record_path = bucket / restore_record_name;
  if (recorded == Recorded::yes) {
    if (auto kept = platform::write_file_synced(record_path, restore_record(records)); !kept) {
      return std::unexpected(file_failure(FileStep::write, record_path, kept.error()));
    }
    platform::sync_folder(bucket);
  }

  // Each document is flushed as it is written; their folder entries once,
  // before the index names them.
  std::expected<void, std::string> failure;
  const std::size_t written = DocumentWriter(bucket, records).put_in_place(failure);
  std::expected<void, std::string> indexed;
  if (written > 0) {
    platform::sync_folder(bucket);
    indexed = written == records.size() ? write_held_json(bucket / index_name, *index_text, session_index_ceiling_bytes)
                                        : write_index(bucket, entries_after(before, records, written));
  }
  // With the index not written, the record stays: the next use finishes it.
  if (recorded == Recorded::yes && indexed && remove_file(record_path)) platform::sync_folder(bucket);
  if (!failure) return failure;
  return indexed;
}

}  // namespace

std::expected<void, std::string> save_sessions(PathLocks& locks, const fs::path& bucket,
                                               std::vector<SessionRecord> given, Recorded recorded) {
  if (given.empty()) return {};
  // Each chat is asked as a document is (a name too long to be read by
  // it after, say) before anything of the save is written.
  for (const auto& record : given) {
    if (auto may = locks.may_write(document_path(bucket, record.id)); !may) return may;
  }
  auto hold = BucketHold::take(locks, bucket);
  if (!hold) return std::unexpected(hold.error());
  auto saved = hold->told(locks, save_in(locks, bucket, hold->at(), last_of_each(std::move(given)), recorded));
  if (!saved) return saved;
  // Answered saved only where the folder written is still the bucket at its
  // name in the data folder held: one moved away meanwhile took the chats
  // with it, out of every later read.
  return hold->still_at_name(locks, bucket);
}

std::expected<fs::path, std::string> bucket_dir(const fs::path& data_dir, std::string_view bucket) {
  if (auto ok = check_store_id(bucket); !ok) return std::unexpected(ok.error());
  return data_dir / "sessions" / std::string(bucket);
}

std::expected<void, std::string> check_session_id(std::string_view id) {
  if (auto ok = check_store_id(id); !ok) return ok;
  if (id == "index") return std::unexpected(std::string(invalid_id_message));
  return {};
}

std::expected<std::vector<json>, std::string> read_index(PathLocks& locks, const fs::path& data_dir,
                                                         std::string_view bucket) {
  auto dir = bucket_dir(data_dir, bucket);
  if (!dir) return std::unexpected(dir.error());
  finish_interrupted_changes(locks, *dir);
  return listed_entries(locks, *dir);
}

std::expected<json, std::string> read_chat(const fs::path& bucket, std::string_view id) {
  const fs::path path = document_path(bucket, id);
  auto value = read_chat_document(path);
  if (!value) return value;
  std::error_code ec;
  if (value->is_null() && !fs::exists(fs::symlink_status(path, ec))) {
    return std::unexpected(std::string(not_found_message));
  }
  if (!value->is_object())
    return std::unexpected(std::string(read_failed_word) + path.string() + ": not a JSON object");
  return value;
}

double index_sort_key(const json& entry) {
  if (!entry.is_object()) return 0;
  const auto it = entry.find("updatedAt");
  if (it == entry.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::expected<std::vector<json>, std::string> read_index_sorted(PathLocks& locks, const fs::path& data_dir,
                                                                std::string_view bucket) {
  auto entries = read_index(locks, data_dir, bucket);
  if (!entries) return entries;
  std::stable_sort(entries->begin(), entries->end(),
                   [](const json& a, const json& b) { return index_sort_key(a) > index_sort_key(b); });
  return entries;
}

std::optional<json> take_untold_rebuild(PathLocks& locks, const fs::path& bucket) {
  // Only between the bucket's changes in this process (the one program that
  // writes the data folder): a rebuild under way writes its record before
  // its index, and puts the record back as it was where the index then
  // fails; one taken meanwhile would tell a rebuild that never happened, or
  // take away one written since it was read.
  const auto mutex = locks.lock_for(bucket / lock_name);
  const std::unique_lock held(*mutex, std::try_to_lock);
  if (!held.owns_lock()) return std::nullopt;
  return take_rebuild_notice(locks, bucket);
}

std::expected<json, std::string> load_session(PathLocks& locks, const fs::path& bucket, std::string_view id) {
  finish_interrupted_changes(locks, bucket);
  return read_chat(bucket, id);
}

namespace {

// The delete of the chat `id` in the bucket held, reached by `bucket`.
std::expected<void, std::string> delete_held(PathLocks& locks, const fs::path& bucket, const std::string& id,
                                             FolderLook& look) {
  // Both read first: one that cannot be read fails the delete before
  // anything changes.
  auto entries = held_index_entries(locks, bucket, &look);
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto deleting = recorded_deletions(bucket);
  if (!deleting) return std::unexpected(std::move(deleting.error()));
  if (std::find(deleting->begin(), deleting->end(), id) == deleting->end()) deleting->push_back(id);
  // Recorded before the index changes, so that a delete cut short once the
  // chat is no longer listed is finished by the next one.
  if (auto recorded = record_deletions(bucket, *deleting); !recorded) return recorded;
  // The index before the document: a chat stays listed as long as its
  // document may be there.
  remove_entries_of(*entries, id);
  if (auto indexed = write_index(bucket, *entries); !indexed) return indexed;
  return finish_deletions(bucket, *entries, *deleting, id);
}

}  // namespace

std::expected<void, std::string> delete_session(PathLocks& locks, const fs::path& bucket, const std::string& id) {
  const auto hold = BucketHold::take(locks, bucket);
  if (!hold) return std::unexpected(hold.error());
  FolderLook look{locks.first_look(bucket)};
  auto deleted = hold->told(locks, delete_held(locks, hold->at(), id, look));
  // Answered deleted only where the folder the chat went from is still the
  // bucket at its name: one exchanged meanwhile keeps the chat there.
  if (deleted) deleted = hold->still_at_name(locks, bucket);
  return look_made(locks, bucket, look, std::move(deleted));
}

namespace {

// Gives the chat `id`, whose document `doc` reads as `value`, and its
// entries of the index `entries` the title `title`. The document's new
// text is made whole first and put in place last, so that a failure of
// either write leaves the title where it was in both; where the index's old
// titles cannot be written back either, the failure says which title stands
// where. The caller holds the bucket.
std::expected<void, std::string> retitle_chat(const fs::path& bucket, const fs::path& doc, json value,
                                              std::vector<json> entries, std::string_view id,
                                              const std::string& title) {
  const bool retitled = value.is_object();
  std::string old_title;
  if (retitled) {
    if (const auto it = value.find("title"); it != value.end() && it->is_string()) old_title = *it;
    value["title"] = title;
    if (auto made = write_json_temp(doc, dump_json(value), session_cap_bytes); !made) return made;
  }
  const std::vector<json> before = entries;
  retitle_entries(entries, id, title);
  if (auto indexed = write_index(bucket, entries); !indexed) {
    if (retitled) (void)remove_file(temp_path_for(doc));
    return indexed;
  }
  if (!retitled) return {};
  if (auto put = put_json_temp(doc, session_cap_bytes, Shape::object); !put) {
    // The index gets its titles back: a refused rename changes nothing.
    if (auto back = write_index(bucket, before); !back) {
      return std::unexpected(
          fill("{} Eski başlık listeye geri yazılamadı ({}); listede \"{}\", sohbette \"{}\" "
               "başlığı kaldı.",
               {put.error(), back.error(), title, old_title}));
    }
    return put;
  }
  return {};
}

// The rename of the chat `id` in the bucket held, reached by `bucket`.
std::expected<void, std::string> rename_held(PathLocks& locks, const fs::path& bucket, const std::string& id,
                                             const std::string& new_title, FolderLook& look) {
  // Both read before anything is written: one that cannot be read now fails
  // the rename whole.
  const fs::path doc = document_path(bucket, id);
  auto value = read_chat_document(doc);
  if (!value) return std::unexpected(std::move(value.error()));
  auto entries = held_index_entries(locks, bucket, &look);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Recorded before anything changes: a rename cut short (its process
  // killed) is finished by the next holder of the bucket, so that the list
  // and the chat never keep two titles.
  const json record = {{"id", id}, {"title", new_title}};
  if (auto recorded = put_record(bucket, rename_record_name, dump_json(record)); !recorded) return recorded;
  platform::sync_folder(bucket);
  auto renamed = retitle_chat(bucket, doc, std::move(*value), std::move(*entries), id, new_title);
  // Answered: what the rename did is told, and nothing is left to finish.
  (void)remove_file(bucket / rename_record_name);
  platform::sync_folder(bucket);
  return renamed;
}

}  // namespace

std::expected<void, std::string> rename_session(PathLocks& locks, const fs::path& bucket, const std::string& id,
                                                std::string_view title) {
  const std::string new_title(cut_chars(trim_white_space(title), max_title_chars));
  const auto hold = BucketHold::take(locks, bucket);
  if (!hold) return std::unexpected(hold.error());
  FolderLook look{locks.first_look(bucket)};
  auto renamed = hold->told(locks, rename_held(locks, hold->at(), id, new_title, look));
  // Answered renamed only where the folder retitled is still the bucket at
  // its name: one exchanged meanwhile keeps the old title there.
  if (renamed) renamed = hold->still_at_name(locks, bucket);
  return look_made(locks, bucket, look, std::move(renamed));
}

std::expected<void, std::string> remove_bucket(PathLocks& locks, const fs::path& bucket) {
  auto hold = BucketHold::take(locks, bucket, Tidy::no);
  if (!hold) return std::unexpected(hold.error());
  // Everything goes through the folder held since the bucket was taken:
  // nothing is removed through a link, or from another folder, put at its
  // name or at the data folder's since. Nothing at all is removed once that
  // folder is no longer the one at its name: what the purge was asked to
  // remove is what stands there, and a folder put aside meanwhile is kept.
  const auto folder = hold->open_held(bucket);
  if (!folder) return std::unexpected(file_failure(FileStep::remove, bucket, folder.error()));
  if (auto there = hold->still_at_name(locks, bucket, FileStep::remove); !there) return there;
  const int dir = folder->get();
  // The index first: while it stands, every chat it lists keeps its document.
  if (auto removed = remove_tree_at(dir, bucket, std::string(index_name)); !removed) return removed;
  const auto listing = [&]() -> std::expected<std::vector<std::string>, std::string> {
    auto entries = platform::read_dir_entries(dir);
    if (!entries) return std::unexpected(file_failure(FileStep::remove, bucket, entries.error()));
    std::vector<std::string> names;
    for (platform::DirEntryInfo& entry : *entries) {
      if (entry.name != lock_name) names.push_back(std::move(entry.name));
    }
    return names;
  };
  auto rest = listing();
  if (!rest) return std::unexpected(std::move(rest.error()));
  std::expected<void, std::string> result;
  for (const std::string& name : *rest) {
    if (auto removed = remove_tree_at(dir, bucket, name); !removed && result) result = std::move(removed);
  }
  if (!result) return result;
  // Answered removed only where the folder emptied is still the bucket at
  // its name: one moved away while it was emptied keeps its lock file, and
  // what stands at the name now (the chats, where it is a copy) is left as
  // it is.
  if (auto there = hold->still_at_name(locks, bucket, FileStep::remove); !there) return there;
  // The lock goes last, and only with nothing else left: nobody else
  // writes in the bucket while it is held.
  rest = listing();
  if (!rest) return std::unexpected(std::move(rest.error()));
  if (!rest->empty()) return std::unexpected(file_failure(FileStep::remove, bucket, ENOTEMPTY));
  return hold->told(locks, std::move(*hold).remove_with_folder(bucket, dir));
}

}  // namespace vexlo
