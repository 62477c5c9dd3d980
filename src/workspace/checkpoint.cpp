#include "workspace/checkpoint.h"

#include "base/base64.h"
#include "base/os_error.h"
#include "platform/replace_file.h"
#include "workspace/edit_tools.h"
#include "workspace/sandbox.h"

namespace vexlo {

std::expected<void, std::string> restore_checkpoint(const OpenProject& project, std::string_view path,
                                                    const std::optional<Snapshot>& snapshot) {
  auto target = resolve_write_path(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!snapshot) {
    if (auto removed = platform::remove_file_beneath(project.root, *target); !removed) {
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
  const std::string_view bytes = decoded ? std::string_view(*decoded) : std::string_view(snapshot->content);
  if (auto written = platform::replace_file_beneath(project.root, *target, bytes, true); !written) {
    return std::unexpected(write_failure_text(written.error()));
  }
  return {};
}

}  // namespace vexlo
