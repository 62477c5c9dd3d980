#pragma once
// Writes and exact edits of project files and their previews. Every real run
// takes a snapshot of the file first.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "command/answer_words.h"
#include "workspace/app_state.h"
#include "workspace/preview_hash.h"
#include "workspace/project_handles.h"
#include "workspace/snapshot.h"

namespace vexlo {

// Content of at most this many bytes may be written.
inline constexpr std::uint64_t max_write_bytes = 5'242'880;

// The answer of both previews.
struct EditPreview {
  std::string path;
  std::optional<std::string> old_content;
  std::string new_content;
  bool old_is_binary = false;
  std::uint64_t replacements = 0;
  // The token of the file the preview read (see preview_hash.h); none for a
  // missing file.
  std::optional<std::string> old_hash;
};
json to_json(const EditPreview& preview);

// The answer of the write and the edit.
struct WriteResult {
  // The path the change wrote, as the page keeps it (and hands back to an
  // undo), and as answers name it to the model and the user (shown_path).
  std::string path;
  std::string shown_path;
  std::optional<Snapshot> previous;
  std::string new_content;
  std::uint64_t replacements = 0;
  // The id of the file written (platform::file_id_of), which an undo of a
  // file the change created is held to, and that of the folder it was
  // written in (platform::folder_id_of), which an undo that writes the file
  // back is held to.
  std::string file_id;
  std::string folder_id;
  // The token of the content it left ("<size>:<SHA-256>", see
  // preview_hash.h), which an undo writes back only over.
  std::string new_hash;
  // Where the file replaced was left, when it could not be removed (see
  // platform::Replaced), as shown_path names it; empty when nothing was left.
  std::string leftover;
};
json to_json(const WriteResult& result);

// "İçerik çok büyük (…)." for more than max_write_bytes.
std::expected<void, std::string> check_write_size(std::uint64_t bytes);

struct EditOutcome {
  std::string text;
  std::uint64_t replacements = 0;
};

// Replaces `old_string` in `text` by `new_string`: exactly one occurrence, or
// every (non-overlapping) one with `replace_all`. When nothing matches and the
// text uses CR LF line ends, an `old_string` written with LF alone is tried
// with CR LF (and `new_string` converted alike). A new text that would pass
// the write cap is refused with its message before it is built (its size
// then counts the replacements found until the cap was certain).
std::expected<EditOutcome, std::string> apply_exact_edit(std::string_view text, std::string_view old_string,
                                                         std::string_view new_string, bool replace_all);

struct EditArgs {
  std::string path;
  std::string old_string;
  std::string new_string;
  bool replace_all = false;
  // What its preview answered (the edit only).
  PreviewSeen seen;
};

std::expected<EditPreview, std::string> preview_write(const OpenProject& project, std::string_view path,
                                                      std::string_view content);
std::expected<EditPreview, std::string> preview_edit(const OpenProject& project, const EditArgs& args);
// Held to what a preview answered (`seen`), the write and the edit refuse when
// the path leads elsewhere now or the file changed since (see preview_hash.h).
std::expected<WriteResult, std::string> write_file_tool(const OpenProject& project, std::string_view path,
                                                        std::string_view content, const PreviewSeen& seen = {});
std::expected<WriteResult, std::string> edit_file_tool(const OpenProject& project, const EditArgs& args);

// The message of a failed write ("Klasör oluşturulamadı: …" or "Yazılamadı: …").
std::string write_failure_text(const WriteFailure& failure);

// left_aside_message naming `left_at`, a name in the folder of `target`
// (shown_path); nothing when `left_at` is empty.
std::string left_aside_note(const OpenProject& project, const std::filesystem::path& target, std::string_view left_at);

}  // namespace vexlo
