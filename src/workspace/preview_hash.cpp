/*
 * Builds and checks the tokens that tie a write or edit to the file state a preview saw. A file
 * within the size cap is named by its size and SHA-256 hash, and a larger one by a "stat:" token
 * of its device, inode, size and times. read_old_file reads the file now at the target and
 * computes its token; when an expected token is passed, any mismatch is refused with the
 * changed-since-preview error, and an empty expected token means the preview saw no file.
 * found_for_change turns the result into a platform::Found whose content check, built by
 * holds_content, rehashes an open descriptor. check_same_target confirms that the path shown at
 * preview still names the target.
 */
#include "workspace/preview_hash.h"

#include <algorithm>
#include <cerrno>

#include "base/hash.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "command/answer_words.h"
#include "platform/fs_at.h"
#include "platform/search_read.h"
#include "workspace/sandbox.h"

namespace vexlo {

namespace {

namespace fs = std::filesystem;

// The "<size>:" head of both token kinds; 5 bytes give "5:".
std::string size_prefix(std::uint64_t size) { return to_text(static_cast<unsigned long long>(size)) + ":"; }

constexpr std::string_view stamp_prefix = "stat:";

// "stat:<device>:<inode>:<size>:<modified ns>:<changed ns>".
std::string stamp_token(const platform::FileStamp& stamp) {
  // Example: device 2049, inode 12 and size 5000000 give "stat:2049:12:5000000:" followed by both
  // times in nanoseconds.
  return std::string(stamp_prefix) + to_text(static_cast<unsigned long long>(stamp.device)) + ":" +
         to_text(static_cast<unsigned long long>(stamp.inode)) + ":" + size_prefix(stamp.size) +
         to_text(static_cast<long long>(stamp.modified_ns)) + ":" + to_text(static_cast<long long>(stamp.changed_ns));
}

std::unexpected<std::string> changed() { return std::unexpected(std::string(changed_since_preview_message)); }

enum class SameTarget { same, elsewhere, unprovable };

SameTarget same_target(const fs::path& root, const fs::path& target, std::string_view shown) {
  // When the path below root is not valid UTF-8, its displayed form cannot be proven to be the one
  // the preview showed.
  if (!is_valid_utf8(target.lexically_relative(root).native())) return SameTarget::unprovable;
  return display_path(root, target) == shown ? SameTarget::same : SameTarget::elsewhere;
}

}  // namespace

// Always begins with a digit.
std::string content_token(std::string_view bytes) { return size_prefix(bytes.size()) + sha256_hex(bytes); }

std::function<bool(int fd)> holds_content(const std::string& token) {
  const std::size_t colon = token.find(':');
  std::uint64_t size = 0;
  // The size must be 1 to 19 digits ending at the first ":"; 19 digits stay below 10^19, so stoull
  // cannot overflow and size + 1 below cannot wrap. A "stat:" token fails this test, so its
  // predicate always answers false.
  const bool sized =
      colon != std::string::npos && colon > 0 && colon <= 19 && token.find_first_not_of("0123456789") == colon;
  if (sized) size = std::stoull(token.substr(0, colon));
  // Hashed a piece at a time: the token's size, which a caller may have
  // made up, never decides how much is held in memory.
  return [token, size, sized](int fd) {
    if (!sized) return false;
    constexpr std::uint64_t piece_bytes = 1 << 20;
    Sha256 hash;
    std::string piece;
    std::uint64_t seen = 0;
    for (;;) {
      piece.clear();
      // One byte past the size is asked for, so that a longer file is told.
      const auto got = platform::read_more_into(fd, std::min(piece_bytes, size - seen + 1), piece);
      if (!got) return false;
      if (*got == 0) break;
      seen += *got;
      if (seen > size) return false;
      hash.update(piece);
    }
    return seen == size && size_prefix(size) + hash.hex() == token;
  };
}

std::expected<void, std::string> check_same_target(const fs::path& root, const fs::path& target,
                                                   const std::optional<std::string>& expect_path,
                                                   const SameTargetMessages& messages) {
  if (!expect_path) return {};
  switch (same_target(root, target, *expect_path)) {
    case SameTarget::same:
      return {};
    case SameTarget::unprovable:
      return std::unexpected(fill(messages.unprovable, {controls_escaped(*expect_path)}));
    case SameTarget::elsewhere:
      break;
  }
  return std::unexpected(fill(messages.elsewhere, {controls_escaped(*expect_path), shown_path(root, target)}));
}

std::expected<std::optional<OldFile>, std::string> read_old_file(int folder, const std::string& name, std::uint64_t cap,
                                                                 const std::optional<std::string>& expect) {
  // A negative folder descriptor stands for a missing folder, so the entry is treated as absent.
  const auto st =
      folder < 0 ? std::expected<platform::EntryStat, int>(std::unexpected(ENOENT)) : platform::stat_at(folder, name);
  // As for a snapshot: an entry whose attributes cannot be queried counts as absent.
  if (!st) {
    // A non-empty expected token means the preview saw a file, and it is gone now.
    if (expect && !expect->empty()) return changed();
    return std::optional<OldFile>{};
  }
  // An empty expected token means the preview saw no file, yet one exists now.
  if (expect && expect->empty()) return changed();
  // With an expectation, an entry that is not a regular file counts as a change; without one, it
  // yields a default OldFile.
  const auto other = [&]() -> std::expected<std::optional<OldFile>, std::string> {
    if (expect) return changed();
    return OldFile{};
  };
  if (st->type != platform::EntryType::regular) return other();
  auto file = platform::open_regular_file_at(folder, name);
  if (!file) {
    // A link, a folder or anything else put in its place since the look.
    if (file.error() == ELOOP || file.error() == EISDIR || file.error() == EINVAL) return other();
    return std::unexpected(std::string(read_failed_word) + tool_os_error_text(file.error()));
  }
  OldFile old{true, file->stamp.size, std::nullopt, {}, file->stamp};
  // Over the cap the content is not read: the stat token stands in for it and must equal the
  // expected one exactly.
  if (old.size > cap) {
    old.token = stamp_token(file->stamp);
    if (expect && *expect != old.token) return changed();
    return old;
  }
  // The size first: a file of another size is refused unread.
  if (expect && !expect->starts_with(size_prefix(old.size))) return changed();
  // With an expectation only the stat size is read, and an EFBIG from it is taken as a change.
  auto bytes = platform::read_at_most(file->fd.get(), expect ? old.size : cap);
  if (!bytes) {
    if (expect && bytes.error() == EFBIG) return changed();
    return std::unexpected(std::string(read_failed_word) + tool_os_error_text(bytes.error()));
  }
  // The token and size come from the bytes actually read, not from the earlier stat.
  old.token = content_token(*bytes);
  if (expect && *expect != old.token) return changed();
  old.size = bytes->size();
  old.content = std::move(*bytes);
  return old;
}

platform::Found found_for_change(const std::optional<OldFile>& old) {
  if (!old) return {};
  platform::Found found{true, old->stamp, {}};
  // A "stat:" token carries no hash, so same_content stays empty for it.
  if (!old->token.starts_with(stamp_prefix)) found.same_content = holds_content(old->token);
  return found;
}

}  // namespace vexlo
