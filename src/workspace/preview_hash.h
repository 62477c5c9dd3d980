#pragma once
// What is written is what the user approved: the previews answer the hash of
// the bytes they read, and a write or an edit given that hash refuses when the
// file no longer holds those bytes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::string_view changed_since_preview_message =
    "Dosya önizlemeden sonra değişti; değişiklik yazılmadı.";

// The SHA-256 (hex) of the bytes of the regular file `name` in the open
// folder `folder` (a link there is not followed); "Okunamadı: …" when it
// cannot be read.
std::expected<std::string, std::string> file_content_hash(int folder, const std::string& name);

// `expect_old_hash` is what the preview answered: the hash of the bytes it
// read, or "" when it found no file; none asks for no check. Refuses with
// changed_since_preview_message when the file `name` of `folder` (-1: its
// folder does not exist) is not as the preview saw it (changed, created or
// removed since).
std::expected<void, std::string> check_unchanged_since_preview(int folder, const std::string& name,
                                                               const std::optional<std::string>& expect_old_hash);

}  // namespace vexlo
