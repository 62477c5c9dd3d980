#pragma once
// Checkpoint restore: puts one project file back into the state a snapshot
// recorded before a write or an edit. An undo acts only on the file its
// change wrote: where the path resolved then, and for a file the change
// created, that very file.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "command/answer_words.h"
#include "platform/replace_file.h"
#include "workspace/app_state.h"
#include "workspace/snapshot.h"

namespace vexlo {

inline constexpr std::string_view restore_moved_message =
    "Geri alınmadı: \"{}\" değişiklikten sonra başka bir yeri gösteriyor (şimdi \"{}\"); dosyaya dokunulmadı.";
inline constexpr std::string_view restore_unprovable_message =
    "Geri alınmadı: \"{}\" yolunda geçerli UTF-8 olmayan bir ad var; değişikliğin yazıldığı yer olduğu "
    "doğrulanamıyor; dosyaya dokunulmadı.";
inline constexpr std::string_view restore_folder_replaced_message =
    "Geri alınmadı: \"{}\" dosyasının klasörü değişiklikten sonra başka bir klasörle değiştirildi; dosyaya "
    "dokunulmadı.";
inline constexpr std::string_view restore_replaced_message =
    "Geri alınmadı: \"{}\" değişiklikten sonra başka bir dosyayla değiştirildi; dosyaya dokunulmadı.";
// The file system keeps nothing that tells the change's file or folder from
// one made at its place since, and no content was handed to tell it by.
inline constexpr std::string_view restore_unproven_message =
    "Geri alınmadı: \"{}\" yolundaki dosyanın değişikliğin bıraktığı dosya olduğu doğrulanamıyor; dosyaya "
    "dokunulmadı.";

// What the change being undone answered, which the undo is held to; a member
// left out asks for no check.
struct ChangeWritten {
  // Where its path resolved: the change's answered `path`.
  std::optional<std::string> path;
  // The id of the file it left there (its `fileId`): a file the change
  // created is removed only while it is that file.
  std::optional<std::string> file_id;
  // The id of the folder it wrote in (its `folderId`): a file is written back
  // only into that folder, where one stands at the path.
  std::optional<std::string> folder_id;
  // The token of the content it left (its `newHash`, "<size>:<SHA-256>"): a
  // file is written back only over that content, and a file it created is
  // removed only while it holds that content. Without it, where the ids
  // cannot tell the change's file or folder from another
  // (platform::id_tells_apart), nothing is touched.
  std::optional<std::string> new_hash;
  // Another token the content it left may have, where `new_hash` stands for
  // a change kept without it: an edit keeps the mark (BOM) its file began
  // with, and the text it answered has none.
  std::optional<std::string> new_hash_marked;
};

// Writes the snapshot's content back to `path`, or removes the file when
// there is no snapshot (the file did not exist before the change). Refused,
// touching nothing, when `path` now resolves elsewhere than `written.path`,
// a file to remove is not the one `written.file_id` names, the folder a
// file would be written back into is not the one `written.folder_id` names,
// or the file no longer holds `written.new_hash` (restore_changed_message);
// where an id cannot tell and no `new_hash` was given,
// restore_unproven_message.
// Answers what was written back (none for a removal).
struct WrittenBack {
  std::string file_id;    // platform::file_id_of
  std::string folder_id;  // platform::folder_id_of
  std::string new_hash;   // the token of the content written back
  // Where the file written over was left, as a tool answer names a path,
  // when it could not be removed once out of its place; else empty.
  std::string leftover;
};
std::expected<std::optional<WrittenBack>, std::string> restore_checkpoint(const OpenProject& project,
                                                                          std::string_view path,
                                                                          const std::optional<Snapshot>& snapshot,
                                                                          const ChangeWritten& written = {});

}  // namespace vexlo
