#include "workspace/checkpoint.h"

#include "base/base64.h"
#include "base/os_error.h"
#include "base/text.h"
#include "command/answer_words.h"
#include "platform/fs_at.h"
#include "platform/replace_file.h"
#include "workspace/edit_tools.h"
#include "workspace/preview_hash.h"
#include "workspace/project_handles.h"
#include "workspace/sandbox.h"

namespace vexlo {

std::expected<std::optional<platform::Replaced>, std::string> restore_checkpoint(
    const OpenProject& project, std::string_view path, const std::optional<Snapshot>& snapshot,
    const ChangeWritten& written) {
  auto spot = resolve_write_spot(project, path);
  if (!spot) return std::unexpected(std::move(spot.error()));
  if (auto same = check_same_target(project.root, spot->path, written.path,
                                    {restore_moved_message, restore_unprovable_message});
      !same) {
    return std::unexpected(std::move(same.error()));
  }
  if (!snapshot) {
    if (!spot->folder_open()) return std::nullopt;  // no folder, no file
    std::string left_at;
    const auto removed =
        written.file_id ? platform::remove_file_as_found(spot->folder.get(), spot->name, *written.file_id, &left_at)
                        : platform::remove_file_at(spot->folder.get(), spot->name);
    if (!removed) {
      std::string message = removed.error() == platform::not_as_found
                                ? fill(restore_replaced_message, {display_path(project.root, spot->path)})
                                : std::string(remove_failed_word) + os_error_text(removed.error());
      return std::unexpected(std::move(message) + left_aside_note(project, spot->path, left_at));
    }
    return std::nullopt;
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
  // Another folder at the path (renamed or made there since, with no link to
  // tell) holds another file of that name: the change wrote into its own.
  if (written.folder_id && spot->folder_open() && platform::folder_id_of(spot->folder.get()) != *written.folder_id) {
    return std::unexpected(fill(restore_folder_replaced_message, {display_path(project.root, spot->path)}));
  }
  // A FIFO, device or socket in its place is never replaced by a file.
  if (spot->folder_open()) {
    const auto st = platform::stat_at(spot->folder.get(), spot->name);
    if (st && st->type != platform::EntryType::regular) return std::unexpected(std::string(not_a_file_target));
  }
  const std::string_view bytes = decoded ? std::string_view(*decoded) : std::string_view(snapshot->content);
  auto put = write_at_spot(*spot, bytes, true);
  if (!put) return std::unexpected(write_failure_text(put.error()));
  return std::move(*put);
}

}  // namespace vexlo
