#include "workspace/checkpoint.h"

#include <fcntl.h>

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

namespace {

// What a restore answers where the file at `spot` holds the content to write
// back already, as an earlier restore left it whose answer never reached its
// caller (the page reloaded while it ran): its ids, with nothing written.
std::optional<WrittenBack> already_back(const WriteSpot& spot, std::string_view bytes) {
  if (!spot.folder_open()) return std::nullopt;
  const auto st = platform::stat_at(spot.folder.get(), spot.name);
  if (!st || st->type != platform::EntryType::regular) return std::nullopt;
  auto fd = platform::open_beneath_at(spot.folder.get(), spot.name, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  const std::string token = content_token(bytes);
  if (!holds_content(token)(fd->get())) return std::nullopt;
  auto file_id = platform::file_id_of(fd->get());
  auto folder_id = platform::folder_id_of(spot.folder.get());
  if (!file_id || !folder_id) return std::nullopt;
  return WrittenBack{std::move(*file_id), std::move(*folder_id), token, {}};
}

}  // namespace

std::expected<std::optional<WrittenBack>, std::string> restore_checkpoint(const OpenProject& project,
                                                                          std::string_view path,
                                                                          const std::optional<Snapshot>& snapshot,
                                                                          const ChangeWritten& written) {
  auto spot = resolve_write_spot(project, path);
  if (!spot) return std::unexpected(std::move(spot.error()));
  if (auto same = check_same_target(project.root, spot->path, written.path,
                                    {restore_moved_message, restore_unprovable_message});
      !same) {
    return std::unexpected(std::move(same.error()));
  }
  const std::string shown = shown_path(project.root, spot->path);
  if (!snapshot) {
    if (!spot->folder_open()) return std::nullopt;  // no folder, no file
    std::string left_at;
    std::expected<void, int> removed;
    bool edited_since = false;  // the file the id names, holding other content
    if (!written.file_id && !written.new_hash) {
      removed = platform::remove_file_at(spot->folder.get(), spot->name);
    } else {
      // Where the change gave the content it left, only a file holding it
      // goes: the user's edits since are never removed. Where the id cannot
      // tell the file from one made at its place since, the content has to.
      std::function<bool(int)> same_content;
      const bool id_tells = written.file_id && platform::id_tells_apart(*written.file_id);
      if (written.new_hash) {
        same_content = [&edited_since, id_tells, holds = holds_content(*written.new_hash)](int fd) {
          const bool same = holds(fd);
          edited_since = id_tells && !same;
          return same;
        };
      } else if (!id_tells) {
        return std::unexpected(fill(restore_unproven_message, {shown}));
      }
      removed = platform::remove_file_as_found(spot->folder.get(), spot->name, written.file_id.value_or(""),
                                               same_content, &left_at);
    }
    if (!removed) {
      std::string message = removed.error() == platform::not_as_found
                                ? fill(edited_since ? restore_changed_message : restore_replaced_message, {shown})
                                : std::string(remove_failed_word) + tool_os_error_text(removed.error());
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
  // Where the folder's id cannot tell, the file in it holding what the change
  // left has to.
  if (written.folder_id && spot->folder_open()) {
    const auto now = platform::folder_id_of(spot->folder.get());
    if (!now || !platform::same_entry_id(*written.folder_id, *now)) {
      return std::unexpected(fill(restore_folder_replaced_message, {shown}));
    }
    if (!platform::id_tells_apart(*written.folder_id) && !written.new_hash) {
      return std::unexpected(fill(restore_unproven_message, {shown}));
    }
  }
  const std::string_view bytes = decoded ? std::string_view(*decoded) : std::string_view(snapshot->content);
  // Only what the change left is written over: a file changed, removed or
  // put there since stays as it is, but for one back as it was already.
  platform::Found found;
  if (written.new_hash) {
    auto old = read_old_file(spot->target_folder(), spot->name, max_snapshot_bytes, written.new_hash);
    if (!old && old.error() == changed_since_preview_message && written.new_hash_marked) {
      old = read_old_file(spot->target_folder(), spot->name, max_snapshot_bytes, written.new_hash_marked);
    }
    if (!old && old.error() == changed_since_preview_message) {
      if (auto done = already_back(*spot, bytes)) return std::move(*done);
      return std::unexpected(fill(restore_changed_message, {shown}));
    }
    if (!old) return std::unexpected(std::move(old.error()));
    found = found_for_change(*old);
  }
  // A FIFO, device or socket in its place is never replaced by a file.
  if (spot->folder_open()) {
    const auto st = platform::stat_at(spot->folder.get(), spot->name);
    if (st && st->type != platform::EntryType::regular) return std::unexpected(std::string(not_a_file_target));
  }
  auto put = write_at_spot(*spot, bytes, true, written.new_hash ? &found : nullptr);
  if (!put) {
    if (put.error().stage == WriteFailure::Stage::write && put.error().error == platform::not_as_found) {
      return std::unexpected(fill(restore_changed_message, {shown}) +
                             left_aside_note(project, spot->path, put.error().left_at));
    }
    return std::unexpected(write_failure_text(put.error()));
  }
  std::string leftover =
      put->leftover.empty() ? std::string() : shown_path(project.root, spot->path.parent_path() / put->leftover);
  return WrittenBack{std::move(put->file_id), std::move(put->folder_id), content_token(bytes), std::move(leftover)};
}

}  // namespace vexlo
