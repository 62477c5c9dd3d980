#pragma once
// The sessions store: one JSON document per session and an index of short
// descriptions per storage bucket, under sessions/<bucket>/ in the data
// folder. Documents and index entries are opaque to the store apart from the
// members "id", "updatedAt" and "title" of an entry.
//
// Every change of a bucket (its documents and its index) holds the bucket
// alone, among the threads of this process and among processes sharing the
// data folder (the lock file index.lock in the bucket's folder), so
// overlapping saves lose no entry and leave whole documents. A restore that
// did not end (its process killed, the computer stopped) is finished at the
// next use of its bucket from its record, index.restore: what it wrote gets
// its index entries. The bucket's left-over temporary files go at its next
// change. A delete unlists its chat before it removes the document, and
// keeps the ids whose documents are to go in the record index.deleting, so
// that a delete cut short, or one whose document could not be removed, is
// finished by the next delete in the bucket. A rename keeps its chat and
// new title in the record index.renaming while it changes the chat's
// document and the index, so that a rename cut short is finished by the
// next holder of the bucket (and a reader first has it finished): the list
// and the chat never keep two titles. A record that is no plain file
// is put out of the way (removed, or renamed aside as
// "<name>.invalid-<time>"), so that the bucket works again. An index that
// is there but is no array of entries (it does not parse, say) is rebuilt
// from the bucket's documents at its next use (index_rebuild.h), and the
// next list tells the page once ("sessions-rebuilt"); so is one that is
// missing, or that leaves out a chat the folder holds, which the first use
// of the bucket in a process looks for (and every use while it is missing).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vexlo {

class PathLocks;

// The longest title a rename gives a chat, in characters.
constexpr std::size_t max_title_chars = 200;

// sessions/<bucket> under the data folder, or "Geçersiz kimlik.". Creates nothing.
std::expected<std::filesystem::path, std::string> bucket_dir(const std::filesystem::path& data_dir,
                                                             std::string_view bucket);

// The id rule, and "index" refused: its document would be the bucket's index.
std::expected<void, std::string> check_session_id(std::string_view id);

// Removes the bucket's folder with everything in it (a link is removed as
// itself), holding it as every change of it is held: a change under way
// ends first, and one that comes after makes the folder again. Everything
// goes through the folder held since the bucket was taken, so that nothing
// is removed through a link, or from another folder, put at its name (or
// at the data folder's); nothing is removed once that folder no longer
// stands at the bucket's name, and the removal is answered done only while
// it still does: else "Silinemedi: <bucket>: <EXDEV>". The index goes
// first, so that a removal that fails part way leaves no chat listed
// without its document; the lock file goes last, while it is still held.
// Fails when the bucket cannot be had in time, and with "Silinemedi:
// <path>: <error>" for what stays.
std::expected<void, std::string> remove_bucket(PathLocks& locks, const std::filesystem::path& bucket);

// The entries of the bucket's index; one that is no JSON array is rebuilt
// from the bucket's documents first, and so is one that is missing or leaves
// out a chat the folder holds, where a look at the folder is due. A
// restore of the bucket that did not end is finished first. Fails for a
// bucket that fails the id rule, and with "Okunamadı: <path>: <error>" for
// an index (or, while it is rebuilt, a document) the system fails to read.
std::expected<std::vector<json>, std::string> read_index(PathLocks& locks, const std::filesystem::path& data_dir,
                                                         std::string_view bucket);

// The document of the chat `id` in the bucket folder `bucket`: "Oturum
// bulunamadı." where there is none; "Okunamadı: <path>: <what is wrong>"
// for one that is no chat: it does not read, holds no JSON object (null
// included), or is a link (never followed: it may name any file).
std::expected<json, std::string> read_chat(const std::filesystem::path& bucket, std::string_view id);

// read_index, newest first by "updatedAt" (stable; no number counts as 0).
std::expected<std::vector<json>, std::string> read_index_sorted(PathLocks& locks, const std::filesystem::path& data_dir,
                                                                std::string_view bucket);

// The bucket's rebuild not told yet (take_rebuild_notice), taken only while
// no change of the bucket is under way; one under way leaves it to a later
// list.
std::optional<json> take_untold_rebuild(PathLocks& locks, const std::filesystem::path& bucket);

// The sort key of an entry: its numeric "updatedAt", else 0.
double index_sort_key(const json& entry);

// How many documents of the bucket's unfinished restore (the one its record
// index.restore names, not finished yet) hold what that restore wrote; 0
// without one. Reads only.
std::size_t unfinished_restore_written(const std::filesystem::path& bucket);

// One session to save: its id (checked), index entry and document.
struct SessionRecord {
  std::string id;
  json meta;
  json data;
};

// Whether a save leaves a record of itself while it writes, from which the
// next use of the bucket finishes it if it is cut short.
enum class Recorded { no, yes };

// Saves the records into the bucket in their order, holding it: each
// document whole, then the index once (an id given twice stands as it was
// given the second time). The index they make is checked against its cap
// before anything is written. A failed document write stops the saving; the
// index still gets the entries of the documents written before it, and the
// failure is the answer. Answered saved only while the folder written is
// still the bucket at its name (no link on the way): else "Yazılamadı:
// <bucket>: <EXDEV>", the chats left in the folder moved.
std::expected<void, std::string> save_sessions(PathLocks& locks, const std::filesystem::path& bucket,
                                               std::vector<SessionRecord> given, Recorded recorded);

// The chat `id` of the bucket as read_chat reads it, once an interrupted
// restore or rename of the bucket is finished.
std::expected<json, std::string> load_session(PathLocks& locks, const std::filesystem::path& bucket,
                                              std::string_view id);

// Unlists the chat `id` and removes its document with the copies of it kept
// aside, holding the bucket. The ids whose documents are to go are recorded
// first (index.deleting), so that a delete cut short, or one whose document
// could not be removed, is finished by the next delete in the bucket; the
// answer is that of the document of `id`, and "Yazılamadı: <bucket>:
// <EXDEV>" where the folder it went from is no longer the bucket at its
// name (as a save answers).
std::expected<void, std::string> delete_session(PathLocks& locks, const std::filesystem::path& bucket,
                                                const std::string& id);

// Gives the chat `id` and its index entries `title`, trimmed of white space
// and cut to max_title_chars characters, holding the bucket; recorded first
// (index.renaming), so that a rename cut short is finished by the next
// holder. A failure of either write leaves the title where it was in both,
// or says which title stands where; a folder retitled that is no longer the
// bucket at its name is answered as a save's is.
std::expected<void, std::string> rename_session(PathLocks& locks, const std::filesystem::path& bucket,
                                                const std::string& id, std::string_view title);

}  // namespace vexlo
