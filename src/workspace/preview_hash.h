#pragma once
// What is written is what the user approved. A preview answers the path a
// change goes to and a token of the file it found there (`oldHash`); a write
// or an edit held to them refuses when the path now leads to another file, or
// when the file is no longer the one the preview read. A check never reads
// more of a file than its preview did.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs_at.h"
#include "platform/replace_file.h"

namespace vexlo {

inline constexpr std::string_view changed_since_preview_message =
    "Dosya önizlemeden sonra değişti; değişiklik yazılmadı.";
inline constexpr std::string_view moved_since_preview_message =
    "Yol önizlemeden sonra başka bir yeri gösteriyor (önizlemede \"{}\", şimdi \"{}\"); değişiklik yazılmadı.";

// What a preview answered, which a write or an edit is held to; a member left
// out asks for no check.
struct PreviewSeen {
  std::optional<std::string> path;      // the path it answered (`expectPath`)
  std::optional<std::string> old_hash;  // its token (`expectOldHash`); "" when it found no file
};

inline constexpr std::string_view unprovable_since_preview_message =
    "Yolda geçerli UTF-8 olmayan bir ad var; önizlemede gösterilen \"{}\" ile aynı yer olduğu doğrulanamıyor; "
    "değişiklik yazılmadı.";

// The refusals of check_same_target: `elsewhere` names the expected path and
// the target, `unprovable` the expected path.
struct SameTargetMessages {
  std::string_view elsewhere = moved_since_preview_message;
  std::string_view unprovable = unprovable_since_preview_message;
};

// Refuses when `target` (the write rule's target below `root`) is not where
// `expect_path` (a path a preview or a change answered) led:
// `messages.elsewhere`, or `messages.unprovable` when the target's names are
// not all UTF-8 (a path shown lossily stands for more than one place).
std::expected<void, std::string> check_same_target(const std::filesystem::path& root,
                                                   const std::filesystem::path& target,
                                                   const std::optional<std::string>& expect_path,
                                                   const SameTargetMessages& messages = {});

// An existing entry as a preview or a change finds it.
struct OldFile {
  bool regular = false;  // false: something other than a regular file stands there, and was not opened
  std::uint64_t size = 0;
  // The bytes of a regular file of at most the cap, from the one read that
  // made its token; none for a larger file, which is not read at all.
  std::optional<std::string> content;
  // The token of a regular file: up to the cap, its size and the SHA-256 of
  // its bytes; past it, its device, inode, size, modification and change
  // times, so that no byte of it is read (a change that keeps its size
  // within one tick of the file system's clock keeps that token).
  std::string token;
  // A regular file's stamp, from the open that made its token.
  platform::FileStamp stamp;
};

// The entry `name` of the open folder `folder` (-1: the folder does not
// exist), not following a link: none when its attributes cannot be queried
// (as a rule: it does not exist); a regular file is opened once and read
// through that open up to `cap` bytes. With `expect_old_hash` (what the
// preview answered, "" for no file) it refuses with
// changed_since_preview_message when the entry is not as the preview saw it:
// created, removed, not a regular file, of another token. The size is
// compared first, and a file of another size is refused unread; otherwise at
// most its size is read. "Okunamadı: …" when the file cannot be read.
std::expected<std::optional<OldFile>, std::string> read_old_file(int folder, const std::string& name, std::uint64_t cap,
                                                                 const std::optional<std::string>& expect_old_hash);

// The token of content of at most the cap: "<size>:<SHA-256 hex>".
std::string content_token(std::string_view bytes);

// Whether an open file, read from its start, holds exactly the content of
// the content token `token`: no more than its size is read. False for a
// token of another form.
std::function<bool(int fd)> holds_content(const std::string& token);

// What a change found (`old`: a regular file, or none) and may take the
// place of: the file of the same token, or nothing. A file whose token is its
// content is read once more, through the entry taken out of its place, up to
// the size of that content.
platform::Found found_for_change(const std::optional<OldFile>& old);

}  // namespace vexlo
