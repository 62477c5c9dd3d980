#include "workspace/preview_hash.h"

#include <cerrno>

#include "base/hash.h"
#include "base/os_error.h"
#include "platform/fs_at.h"

namespace vexlo {

std::expected<std::string, std::string> file_content_hash(int folder, const std::string& name) {
  Sha256 hash;
  auto read = platform::read_regular_file_pieces(folder, name, [&hash](std::string_view piece) { hash.update(piece); });
  if (!read) return std::unexpected("Okunamadı: " + os_error_text(read.error()));
  return hash.hex();
}

std::expected<void, std::string> check_unchanged_since_preview(int folder, const std::string& name,
                                                               const std::optional<std::string>& expect_old_hash) {
  if (!expect_old_hash) return {};
  const auto changed = [] { return std::unexpected(std::string(changed_since_preview_message)); };
  const auto st =
      folder < 0 ? std::expected<platform::EntryStat, int>(std::unexpected(ENOENT)) : platform::stat_at(folder, name);
  // As for a snapshot: a file whose attributes cannot be queried counts as absent.
  if (!st) {
    if (!expect_old_hash->empty()) return changed();
    return {};
  }
  if (st->type != platform::EntryType::regular || expect_old_hash->empty()) return changed();
  auto now = file_content_hash(folder, name);
  if (!now) return std::unexpected(std::move(now.error()));
  if (*now != *expect_old_hash) return changed();
  return {};
}

}  // namespace vexlo
