#pragma once
// The index of a sessions bucket made again from the bucket's documents,
// for an index that no longer reads as one (a hand edit, a disk that lost
// part of it), that is missing, or that leaves out a chat of the bucket:
// every chat whose document reads is listed again, the index that was there
// is kept aside, and the user is told once (the record index.rebuilt, taken
// by the next list that can tell it).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"

namespace vexlo {

class PathLocks;

// The entry a chat's document gives the list: "id" (the file's name), the
// document's members a list shows where it has them of the kind it shows
// ("title", "mode" and "externalId" texts, "createdAt", "updatedAt" and
// "pinnedAt" numbers), "turnCount" (its turns counted) and "personaAvatar"
// (its persona's text), each text cut to max_title_chars characters. None
// for a document that is no JSON object.
std::optional<json> entry_of_document(std::string_view id, const json& document);

// The most the index of `bucket` may hold, for an index of `size` bytes:
// session_index_cap_bytes, or, for a larger one, session_index_entry_cap_bytes
// for each name in the bucket's folder and each of `more` names about to
// be added (so that a list of every chat the folder holds fits), at most
// session_index_ceiling_bytes. The folder is looked at only for an index
// past session_index_cap_bytes.
std::uint64_t index_cap(const std::filesystem::path& bucket, std::uint64_t size, std::size_t more = 0);

// The refusal of an index of `size` bytes listing `chats` chats that is
// over its cap `cap`: "Yazılamadı: <path>: the list of N chats would take
// S bytes, more than the C bytes this folder's list may hold", so that the
// user hears which list and why; nothing is written.
std::string index_too_large(const std::filesystem::path& index, std::uint64_t size, std::size_t chats,
                            std::uint64_t cap);

// The most a rebuild's record (index.rebuilt) holds, as it is read back.
constexpr std::uint64_t rebuild_record_cap_bytes = 65'536;

// The text a rebuild's `record` is written as: at most
// rebuild_record_cap_bytes, so that a rebuild is never left untold by a
// record too large to read back. What does not fit goes, the oldest first:
// the names of earlier rebuilds' asides ("earlier") from the last, then the
// path of its own aside ("aside") but for the file's name, which is all a
// reader takes of it. None where even then it does not fit.
std::optional<std::string> rebuild_record_text(json record);

// Why an index is made again, as the notice tells it ("cause").
enum class RebuildCause { damaged, missing, incomplete };

// Whether the bucket's index leaves out a chat (`entries` its entries, or
// none for a missing index): with no index, any chat file there (a readable
// chat or not, so that the user hears of it once); with one, a chat that is
// not listed and whose document reads as one. The folder is looked at once
// and only unlisted documents are read. The ids in `deleting` are no chats.
// None when nothing is left out (or the folder is not there). The error
// (errno) of a look the system failed (the folder, or an unlisted document
// it fails to read now, and no other found left out), which says nothing of
// what is left out: the look is to be made again.
std::expected<std::optional<RebuildCause>, int> index_falls_short(const std::filesystem::path& bucket,
                                                                  const std::vector<json>* entries,
                                                                  const std::unordered_set<std::string>& deleting);

// Rebuilds the index of `bucket`, whose index.json is no index, is missing,
// or leaves out chats, as `cause` says: the entries of every document that
// reads as a chat (oldest first), but for the ids in `deleting` (deletions
// under way, which must not come back). The index that was there is kept
// aside ("index.json.invalid-<unix time>"; moved there whole when it is no
// plain file) and the record of
// the rebuild written before the new index. A document the system fails to
// read for a passing fault (out of descriptors, a disk error) fails the
// whole with "Okunamadı: <path>: <error>" and nothing is written, so that no
// chat is left out for it; one that does not read as a chat (it does not
// parse, is no plain file, or the system refuses it to the app for good) is
// left out and counted. A record that cannot be written fails nothing: its
// notice is kept in `locks` for the next list of this process
// (take_rebuild_notice). The caller holds the bucket. The new entries.
std::expected<std::vector<json>, std::string> rebuild_index(PathLocks& locks, const std::filesystem::path& bucket,
                                                            const std::unordered_set<std::string>& deleting,
                                                            RebuildCause cause = RebuildCause::damaged);

// The record of a rebuild not told yet ({aside, cause, listed, unread,
// earlier}), "cause" being "damaged", "missing" or "incomplete", and
// "earlier" the indexes kept aside by earlier rebuilds not told that it
// replaced, the newest first (at most 8, each once; empty for none). Only
// names of indexes kept aside (is_aside_name) are taken from a record, by
// the bucket's path, and anything else there reads as none: the notice
// has that shape whatever the record holds. Taken
// (removed) as it is read, so that it is told once. A notice `locks` kept
// for the bucket (a rebuild whose record could not be written) is taken
// before the record on disk, which goes with it; a record that cannot be
// removed is told once in this process. None when there is none
// or it cannot be had, and where the data folder may not be written now
// (PathLocks::may_write): another program's notice is never taken.
std::optional<json> take_rebuild_notice(PathLocks& locks, const std::filesystem::path& bucket);

}  // namespace vexlo
