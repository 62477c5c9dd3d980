#pragma once
// The one writer and reader of the JSON documents in the data folder, and
// the id rule for every name the stores turn into a file or folder name.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/fs.h"
#include "platform/fs_at.h"

namespace vexlo {
namespace platform {
class DataFolderLock;
}

// Size caps of the data-folder documents, in bytes.
constexpr std::uint64_t settings_cap_bytes = 2'097'152;
constexpr std::uint64_t allowlist_cap_bytes = 2'097'152;
constexpr std::uint64_t local_doc_cap_bytes = 8'388'608;
constexpr std::uint64_t session_cap_bytes = 67'108'864;
// A chat index's cap grows with its bucket (index_cap in index_rebuild.h):
// this much at least, this much for each name in the bucket's folder, and
// never more than the ceiling.
constexpr std::uint64_t session_index_cap_bytes = 8'388'608;
constexpr std::uint64_t session_index_entry_cap_bytes = 8'192;
constexpr std::uint64_t session_index_ceiling_bytes = 268'435'456;
constexpr std::uint64_t server_cap_bytes = 2'097'152;
constexpr std::uint64_t mcp_store_cap_bytes = 4'194'304;
constexpr std::uint64_t shell_settings_cap_bytes = 65'536;
// What a read takes at most when the document has no cap of its own.
constexpr std::uint64_t default_read_cap_bytes = 67'108'864;

// Serializes the writes of one document: one mutex per path, created on use.
// Owned by a managed object and shared by everything that writes documents.
class PathLocks {
 public:
  // `data_folder`: the data folder's lock, which every write asks first
  // (may_write); none asks nothing.
  explicit PathLocks(std::shared_ptr<platform::DataFolderLock> data_folder = nullptr)
      : data_folder_(std::move(data_folder)) {}

  // Whether a write of `path` may go ahead now (asked before each step that
  // changes it). In the data folder: this program holds the folder's lock,
  // or takes it now, and the folder's name still leads to the folder it
  // holds, so that no write lands in a folder another program may hold.
  // Otherwise
  // "Yazılamadı: <data folder>: <why> (os error N)": ESTALE where its name
  // leads elsewhere (moved, removed, replaced, mounted over), EBUSY where
  // another program holds it, EROFS where it cannot be written.
  std::expected<void, std::string> may_write(const std::filesystem::path& path) const;
  // The part of may_write that asks whether a folder on the way from the
  // data folder held to `path` is a link (never followed): "Yazılamadı:
  // <the link>: <ENOTDIR>".
  std::expected<void, std::string> no_link_on_the_way(const std::filesystem::path& path) const;

  // The path by which a writer that holds a folder of the data folder (a
  // sessions bucket) reaches `path` in the data folder this program holds,
  // whatever is put at the data folder's name meanwhile; `path` itself
  // elsewhere, or with no lock. Its messages are told by name with named().
  std::filesystem::path through_held(const std::filesystem::path& path) const;
  std::string named(std::string text) const;

  // The folder of the document at `path` in the data folder, opened below
  // the folder held (through_held) without following a link on the way, so
  // that a link put there after may_write leads nowhere: "Yazılamadı:
  // <folder>: <why>" where it cannot be (ENOTDIR where a link is met). No
  // descriptor for a document elsewhere, or with no lock.
  std::expected<platform::UniqueFd, std::string> held_folder(const std::filesystem::path& path) const;
  // Whether `folder`, the folder of the document at `path` as held_folder
  // opened it, still stands in the folder held: it is the folder (device
  // and inode) at its name below the data folder held (the data folder
  // itself is the lock's to ask). One moved out of the data folder since, or
  // renamed within it, took what was written into it out of every later
  // read at that name.
  bool still_in_held(const std::filesystem::path& path, int folder) const;

  // Timed, so that a holder's wait for it can be bounded.
  std::shared_ptr<std::timed_mutex> lock_for(const std::filesystem::path& path);

  // True the first time `path` is asked about in this process only: for a
  // look at a document's folder that is made once, when it is first used.
  bool first_look(const std::filesystem::path& path);
  // The look at `path` due again at its next use: the use that made it
  // failed before it was done (a rebuild that could not be put in place).
  void look_again(const std::filesystem::path& path);

  // What a folder's notice to the user keeps in this process where the
  // folder cannot keep it on disk, by the folder's id
  // (platform::folder_id_of): a notice kept for the next one to tell it
  // (keep_notice, taken once by take_notice), and the record on disk last
  // told that could not be taken away (told_once: true the first time it is
  // asked for that text, so that it is told once in this process).
  void keep_notice(const std::string& folder, json notice);
  std::optional<json> take_notice(const std::string& folder);
  bool told_once(const std::string& folder, std::string_view record);
  bool was_told(const std::string& folder, std::string_view record);
  // was_told, and that record forgotten (it is gone from the folder), so
  // that a later record of the same text is told.
  bool forget_told(const std::string& folder, std::string_view record);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> looked_at_;
  std::map<std::string, json> kept_notices_;
  std::map<std::string, std::string> told_records_;
  std::map<std::filesystem::path, std::weak_ptr<std::timed_mutex>> locks_;
  // The size at which entries nobody holds are dropped next: twice what was
  // left at the last drop, so that many locks held at once (a restore's)
  // do not make every lookup walk them all.
  std::size_t prune_at_ = 256;
  std::shared_ptr<platform::DataFolderLock> data_folder_;
};

// `text` with the names in the folder `from` (a folder's open descriptor's
// name, PathLocks::held_folder) told by the folder's name `to`.
std::string told_by(std::string text, const std::filesystem::path& from, const std::filesystem::path& to);

// What a store did with a file when the system failed it.
enum class FileStep { read, write, make_folder, remove };

// The message of a failed step on a store file, naming it: "Okunamadı: {}",
// "Yazılamadı: {}", "Klasör oluşturulamadı: {}" or "Silinemedi: {}", each
// with "<path>: <the system's error>".
std::string file_failure(FileStep step, const std::filesystem::path& path, int error);

// What a write does with a document at its target that exists but does not
// read as one (it cannot be read, is larger than its cap or does not parse).
enum class Damaged {
  // The write is refused with what is wrong with it ("Okunamadı: <path>:
  // <what is wrong>"), and the document stays as it is: nothing the user
  // kept is replaced unseen. Only putting it aside (set_document_aside)
  // lets a write replace it.
  refuse,
  // It is kept aside as "<name>.invalid-<unix time>" first, then replaced:
  // for documents whose write is whole news of their own (a chat the page
  // holds, an index rebuilt from its chats, the service origin chosen anew,
  // the record of a restore under way).
  keep_aside,
};

// Writes `value` as compact JSON into a temporary file of its own beside the
// target ("<stem>.<pid>-<random>.tmp", see platform::OwnTempFile), flushed,
// then renames it over the target. What writers that are gone left beside
// the document first goes: their temporary files, and anything else at such
// a name put out of the way, so that nothing there blocks the write. A write
// that fails leaves no temporary file behind. Fails with "Veri çok büyük.",
// a file_failure naming the folder that could not be made, the temporary
// file that could not be written or the target that could not be replaced,
// or, for a target that does not read as a document, as `damaged` says; a
// plain file at the target that the system fails to read now is never
// replaced: "Okunamadı: <path>: <error>". In the data folder, once the
// folder's lock lets it go ahead, every step reaches the document in the
// folder held (PathLocks::through_held), and its messages name it by name.
std::expected<void, std::string> write_json_file(PathLocks& locks, const std::filesystem::path& path, const json& value,
                                                 std::uint64_t cap, Damaged damaged = Damaged::refuse);

// The same for a document whose text dump_json has already made.
std::expected<void, std::string> write_json_text(PathLocks& locks, const std::filesystem::path& path,
                                                 std::string_view text, std::uint64_t cap,
                                                 Damaged damaged = Damaged::refuse);

// A write in a folder whose writer holds it against every other (a sessions
// bucket), in two halves, for a writer that flushes many documents at once
// and puts them in place in an order of its own (their folder entries are
// its to flush, with platform::sync_folder). The first writes `text` whole
// into the document's temporary file, "<stem>.tmp" (temp_path_for), and
// flushes it; the second renames that file over the document (one that does
// not read as one kept aside first), or removes it when it cannot. Their
// failures name the file as write_json_text's do.
std::expected<void, std::string> write_json_temp(const std::filesystem::path& path, std::string_view text,
                                                 std::uint64_t cap);
// What a document at the target must hold to be replaced unkept: any JSON
// value, or an object (a chat's: anything else there, null included, is
// kept aside first).
enum class Shape { any, object };
std::expected<void, std::string> put_json_temp(const std::filesystem::path& path, std::uint64_t cap,
                                               Shape shape = Shape::any);
// Both halves, then the folder entry flushed.
std::expected<void, std::string> write_held_json(const std::filesystem::path& path, std::string_view text,
                                                 std::uint64_t cap);

// "<path>.invalid-<unix time>": where a file found unusable is kept aside.
std::filesystem::path aside_path_for(const std::filesystem::path& path);

// Whether `name` is one of the names a file named `of` is kept aside under
// (keep_document_aside, move_aside), exactly as they are made: the only
// names of files kept aside that a record read back from disk may give.
bool is_aside_name(std::string_view name, std::string_view of);

// Keeps the document at `path`, if there is one, aside as
// "<name>.invalid-<unix time>", or that name followed by "-1", "-2", ...
// "-100", then by a random part, where one is taken: a second name for the
// same file, so nothing is read or copied (a link there is kept as the
// link); a copy only on a file system without hard links. The name it is
// kept under, or none when nothing was there. Fails with "Yazılamadı:
// <path>: <error>", and then the document must not be replaced.
std::expected<std::optional<std::filesystem::path>, std::string> keep_document_aside(const std::filesystem::path& path);
// The same for the document at `path` in the folder held (as a write reaches
// it: PathLocks::through_held), its name and failure told by the data
// folder's name. Asked of may_write first, as a write is.
std::expected<std::optional<std::filesystem::path>, std::string> keep_document_aside_held(
    const PathLocks& locks, const std::filesystem::path& path);

// Moves whatever stands at `path` (a file, a link as itself, a folder with
// all in it) aside under the first free one of the names keep_document_aside
// gives: the name it now has, or none when nothing was there. Fails with
// "Yazılamadı: <path>: <error>".
std::expected<std::optional<std::filesystem::path>, std::string> move_aside(const std::filesystem::path& path);

// Puts what stands at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole) out of the way: removed (a
// file, a link as itself, an empty folder), or, where it cannot be (a folder
// with something in it, kept whole), renamed aside there under the first
// free one of the names keep_document_aside gives. Fails naming `path`.
std::expected<void, std::string> put_out_of_the_way_at(int dir, const std::filesystem::path& path);

// Puts the document at `path` aside (move_aside), holding it as its writes
// hold it, so that the next write starts afresh: the choice a user makes for
// a document that cannot be read (in the folder held, as a write reaches
// it). The name it now has (by the data folder's name), or none; "Yazılamadı:
// <path>: <ENOENT>" where its folder left the data folder meanwhile
// (PathLocks::still_in_held), as a write answers.
std::expected<std::optional<std::filesystem::path>, std::string> set_document_aside(PathLocks& locks,
                                                                                    const std::filesystem::path& path);
// The same only while it does not read as a document of at most `cap` bytes
// (looked at while it is held): one that reads stays, and none is answered;
// a plain file the system fails to read now stays too, and the answer is
// "Okunamadı: <path>: <error>" (only what was read and found damaged goes).
std::expected<std::optional<std::filesystem::path>, std::string> set_damaged_document_aside(
    PathLocks& locks, const std::filesystem::path& path, std::uint64_t cap);

// The document at `path`: null for a missing file (and the text null);
// "<path>: <what is wrong>" for one that exists but is no document: it
// cannot be read (a folder or a link loop there included; a FIFO, socket
// or device is named as one: "a FIFO, not a file"), it is a link to
// nothing, it holds
// more than `cap` bytes, or it does not parse (where, by line and column, as
// the reader tells it), so that a damaged document is never taken for an
// empty one. A byte-order mark at its start is passed over. Never waits on
// a FIFO or device.
std::expected<json, std::string> load_json_document(const std::filesystem::path& path,
                                                    std::uint64_t cap = default_read_cap_bytes);

// The document a file's text holds, read as load_json_document reads it (a
// byte-order mark passed over), or what is wrong with it.
std::expected<json, std::string> parse_document_text(std::string_view text);

// What load_json_document finds wrong with a document, told apart: the
// system failed its read (out of descriptors, a disk error, no right to it,
// a FIFO or folder there), which says nothing of what it holds, or what it
// holds is no document.
struct DocumentFault {
  bool unreadable = false;
  std::string text;  // "<path>: <what is wrong>"
};
std::expected<json, DocumentFault> inspect_json_document(const std::filesystem::path& path,
                                                         std::uint64_t cap = default_read_cap_bytes);

// The same failing with "Okunamadı: <path>: <what is wrong>": for a reader
// whose answer a later write replaces whole.
std::expected<json, std::string> read_json_document(const std::filesystem::path& path,
                                                    std::uint64_t cap = default_read_cap_bytes);

// The document's value, or null for anything load_json_document fails: only
// for what loses nothing when read as absent (a window's place).
json read_json_file(const std::filesystem::path& path, std::uint64_t cap = default_read_cap_bytes);

// "<what it is>, not a file" ("a folder", "a FIFO", "a socket", "a device",
// "a link", looked at as itself) for what stands at `path` and is no plain
// file; none for a plain file, or where nothing stands.
std::optional<std::string> no_plain_file(const std::filesystem::path& path);

// "<stem>.tmp": the temporary file through which a writer that holds the
// folder writes `path`, and the name older writers of every document used.
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// 1 to 64 bytes of a-z, 0-9 and '-'; else "Geçersiz kimlik.".
std::expected<void, std::string> check_store_id(std::string_view id);

inline constexpr std::string_view invalid_id_message = "Geçersiz kimlik.";

}  // namespace vexlo
