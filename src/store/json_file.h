#pragma once
// The one writer and reader of the JSON documents in the data folder, and
// the id rule for every name the stores turn into a file or folder name.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/fs.h"

namespace vexlo {

// Size caps of the data-folder documents, in bytes.
constexpr std::uint64_t settings_cap_bytes = 2'097'152;
constexpr std::uint64_t allowlist_cap_bytes = 2'097'152;
constexpr std::uint64_t local_doc_cap_bytes = 8'388'608;
constexpr std::uint64_t session_cap_bytes = 67'108'864;
constexpr std::uint64_t session_index_cap_bytes = 8'388'608;
constexpr std::uint64_t server_cap_bytes = 2'097'152;
constexpr std::uint64_t mcp_store_cap_bytes = 4'194'304;
constexpr std::uint64_t shell_settings_cap_bytes = 65'536;
// What a read takes at most when the document has no cap of its own.
constexpr std::uint64_t default_read_cap_bytes = 67'108'864;

// Serializes the writes of one document: one mutex per path, created on use.
// Owned by a managed object and shared by everything that writes documents.
class PathLocks {
 public:
  // Timed, so that a holder's wait for it can be bounded.
  std::shared_ptr<std::timed_mutex> lock_for(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::weak_ptr<std::timed_mutex>> locks_;
  // The size at which entries nobody holds are dropped next: twice what was
  // left at the last drop, so that many locks held at once (a restore's)
  // do not make every lookup walk them all.
  std::size_t prune_at_ = 256;
};

// What a store did with a file when the system failed it.
enum class FileStep { read, write, make_folder, remove };

// The message of a failed step on a store file, naming it: "Okunamadı: {}",
// "Yazılamadı: {}", "Klasör oluşturulamadı: {}" or "Silinemedi: {}", each
// with "<path>: <the system's error>".
std::string file_failure(FileStep step, const std::filesystem::path& path, int error);

// Writes `value` as compact JSON through "<name>.tmp" beside the target, then
// renames it over the target. Whatever lies at "<name>.tmp" is removed first
// and never written through, and a write that fails leaves no "<name>.tmp"
// behind. Fails with "Veri çok büyük." or a file_failure naming the folder
// that could not be made, the temporary file that could not be written or
// the target that could not be replaced. A target that exists but does not
// read as a document (larger than `cap` included) is first kept aside as
// "<name>.invalid-<unix time>".
std::expected<void, std::string> write_json_file(PathLocks& locks, const std::filesystem::path& path, const json& value,
                                                 std::uint64_t cap);

// The same for a document whose text dump_json has already made.
std::expected<void, std::string> write_json_text(PathLocks& locks, const std::filesystem::path& path,
                                                 std::string_view text, std::uint64_t cap);

// write_json_text in two halves, for a writer that flushes many documents at
// once and puts them in place in an order of its own, keeping every other
// writer of them away meanwhile (their folder entries are its to flush, with
// platform::sync_folder). The first writes `text` whole into the document's
// temporary file and flushes it; the second renames that file over the
// document (kept aside first when it does not read as one), or removes it
// when it cannot. Their failures are write_json_text's.
std::expected<void, std::string> write_json_temp(const std::filesystem::path& path, std::string_view text,
                                                 std::uint64_t cap);
std::expected<void, std::string> put_json_temp(const std::filesystem::path& path, std::uint64_t cap);

// "<path>.invalid-<unix time>": where a file found unusable is kept aside.
std::filesystem::path aside_path_for(const std::filesystem::path& path);

// Keeps the document at `path`, if there is one, aside as
// "<name>.invalid-<unix time>": a second name for the same file, so nothing
// is read or copied (a link there is kept as the link).
void keep_document_aside(const std::filesystem::path& path);

// Null for a missing, unreadable or invalid document, and for one larger
// than `cap` bytes (the document's own cap where it has one). Never waits on
// a FIFO or device.
json read_json_file(const std::filesystem::path& path, std::uint64_t cap = default_read_cap_bytes);

// The document at `path` for a reader whose answer a later write replaces
// whole: null for a missing file, and for one that does not read as a
// document (larger than `cap` included), as read_json_file; "Okunamadı:
// <path>: <the system's error>" for a file that exists but cannot be read
// (a FIFO, a folder or a link loop there included), so that a passing
// failure is never taken for an empty document.
std::expected<json, std::string> read_json_document(const std::filesystem::path& path,
                                                    std::uint64_t cap = default_read_cap_bytes);
// The same with the system's error number for a file that cannot be read.
std::expected<json, int> read_json_value(const std::filesystem::path& path, std::uint64_t cap = default_read_cap_bytes);

// The temporary sibling through which `path` is written.
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// 1 to 64 bytes of a-z, 0-9 and '-'; else "Geçersiz kimlik.".
std::expected<void, std::string> check_store_id(std::string_view id);

inline constexpr std::string_view invalid_id_message = "Geçersiz kimlik.";

}  // namespace vexlo
