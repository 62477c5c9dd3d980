#include "workspace/preview_hash.h"

#include <system_error>

#include "base/hash.h"
#include "base/os_error.h"
#include "platform/fs_at.h"

namespace vexlo {

namespace fs = std::filesystem;

std::expected<std::string, std::string> file_content_hash(const fs::path& target) {
  Sha256 hash;
  auto read = platform::read_regular_file_pieces(target, [&hash](std::string_view piece) { hash.update(piece); });
  if (!read) return std::unexpected("Okunamadı: " + os_error_text(read.error()));
  return hash.hex();
}

std::expected<void, std::string> check_unchanged_since_preview(const fs::path& target,
                                                               const std::optional<std::string>& expect_old_hash) {
  if (!expect_old_hash) return {};
  const auto changed = [] { return std::unexpected(std::string(changed_since_preview_message)); };
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  // As for a snapshot: a file whose attributes cannot be queried counts as absent.
  if (ec || !fs::exists(st)) {
    if (!expect_old_hash->empty()) return changed();
    return {};
  }
  if (!fs::is_regular_file(st) || expect_old_hash->empty()) return changed();
  auto now = file_content_hash(target);
  if (!now) return std::unexpected(std::move(now.error()));
  if (*now != *expect_old_hash) return changed();
  return {};
}

}  // namespace vexlo
