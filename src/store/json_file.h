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

// Serializes the writes of one document: one mutex per path, created on use.
// Owned by a managed object and shared by everything that writes documents.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::weak_ptr<std::mutex>> locks_;
};

// Writes `value` as compact JSON through "<name>.tmp" beside the target, then
// renames it over the target. Fails with "Veri çok büyük.",
// "Klasör oluşturulamadı: {}" or "Yazılamadı: {}". A target that exists but
// does not parse is first copied aside as "<name>.invalid-<unix time>".
std::expected<void, std::string> write_json_file(PathLocks& locks, const std::filesystem::path& path, const json& value,
                                                 std::uint64_t cap);

// Copies the document at `path`, if there is one, aside as
// "<name>.invalid-<unix time>".
void keep_document_aside(const std::filesystem::path& path);

// Null for a missing, unreadable or invalid document.
json read_json_file(const std::filesystem::path& path);

// The temporary sibling through which `path` is written.
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// 1 to 64 bytes of a-z, 0-9 and '-'; else "Geçersiz kimlik.".
std::expected<void, std::string> check_store_id(std::string_view id);

inline constexpr std::string_view invalid_id_message = "Geçersiz kimlik.";

}  // namespace vexlo
