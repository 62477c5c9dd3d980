#include "workspace/checkpoint.h"

#include "base/base64.h"
#include "base/os_error.h"
#include "platform/fs_at.h"
#include "platform/replace_file.h"
#include "workspace/edit_tools.h"
#include "workspace/project_handles.h"

namespace vexlo {

std::expected<void, std::string> restore_checkpoint(const OpenProject& project, std::string_view path,
                                                    const std::optional<Snapshot>& snapshot) {
  auto spot = resolve_write_spot(project, path);
  if (!spot) return std::unexpected(std::move(spot.error()));
  if (!snapshot) {
    if (!spot->folder_open()) return {};  // no folder, no file
    if (auto removed = platform::remove_file_at(spot->folder.get(), spot->name); !removed) {
      return std::unexpected("Silinemedi: " + os_error_text(removed.error()));
    }
    return {};
  }
  std::optional<std::string> decoded;
  switch (snapshot->kind) {
    case Snapshot::Kind::too_large:
      return std::unexpected(std::string("Dosya kontrol noktası için çok büyüktü; geri alınamıyor."));
    case Snapshot::Kind::binary:
      decoded = base64_decode(snapshot->content);
      if (!decoded) return std::unexpected(std::string("Bozuk kontrol noktası verisi."));
      break;
    case Snapshot::Kind::text:
      break;
  }
  // A FIFO, device or socket in its place is never replaced by a file.
  if (spot->folder_open()) {
    const auto st = platform::stat_at(spot->folder.get(), spot->name);
    if (st && st->type != platform::EntryType::regular) return std::unexpected(std::string(not_a_file_target));
  }
  const std::string_view bytes = decoded ? std::string_view(*decoded) : std::string_view(snapshot->content);
  if (auto written = write_at_spot(*spot, bytes, true); !written) {
    return std::unexpected(write_failure_text(written.error()));
  }
  return {};
}

}  // namespace vexlo
