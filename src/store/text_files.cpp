/*
 * Saves a text the page built to a file the user picks, and reads back a text file the user picks,
 * both through the managed file dialogs. A save first cleans the suggested name and takes its
 * extension from it, so only .json and .md names reach the dialog; an open offers JSON files. Both
 * answer null for a cancelled or relative choice, and both hold texts to max_saved_text_bytes.
 */
#include "store/text_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "command/answer_words.h"
#include "command/dialog_texts.h"
#include "command/managed.h"
#include "platform/dialogs.h"
#include "platform/fs_at.h"
#include "platform/user_files.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// Counted in characters by cut_chars after trimming, not in bytes.
constexpr std::size_t max_name_chars = 100;
constexpr std::string_view invalid_name_message = "Geçersiz dosya adı.";

bool allowed_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

platform::DialogAnswer no_dialog() { return platform::ScriptedDialogs::drop(); }

}  // namespace

// Example: "  Ödev notu.md" is trimmed, then the two bytes of 'Ö' give one '-' (the lead byte is
// replaced, the continuation byte skipped) and the space gives another, so the result is
// "-dev-notu.md".
std::string clean_file_name(std::string_view name) {
  const std::string_view cut = cut_chars(trim_white_space(name), max_name_chars);
  std::string out;
  out.reserve(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const char c = cut[i];
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // rest of a character already replaced
    out.push_back(allowed_name_char(c) ? c : '-');
  }
  return out;
}

std::expected<std::string, std::string> suggested_extension(std::string_view cleaned) {
  std::string ext;
  if (cleaned.size() >= 5 && cleaned.ends_with(".json")) {
    ext = "json";
  } else if (cleaned.size() >= 3 && cleaned.ends_with(".md")) {
    ext = "md";
  } else {
    return std::unexpected(std::string(invalid_name_message));
  }
  // A leading dot or a double dot anywhere refuses the name even with a good ending: ".md" and
  // "a..json" both fail.
  if (cleaned.starts_with('.') || cleaned.find("..") != std::string_view::npos) {
    return std::unexpected(std::string(invalid_name_message));
  }
  return ext;
}

CommandResult file_save_text(Invocation& in) {
  VX_ARG(name, std::string, "name");
  VX_ARG(content, std::string, "content");
  if (content.size() > max_saved_text_bytes) return std::unexpected(json("Dosya çok büyük."));
  const std::string cleaned = clean_file_name(name);
  auto ext = suggested_extension(cleaned);
  if (!ext) return std::unexpected(json(ext.error()));
  auto texts = dialog_texts(in, DialogKind::save);
  if (!texts) return std::unexpected(texts.error());

  const auto dialogs = in.managed.dialogs;
  platform::DialogAnswer answer = dialogs ? dialogs->save_file(cleaned, {*ext, {*ext}}, *texts) : no_dialog();
  if (!answer) return std::unexpected(json(answer.error()));
  // No chosen path, or one that is not absolute, counts as a cancel: the page gets null, not an
  // error.
  if (!answer->has_value() || !(*answer)->is_absolute()) return json(nullptr);
  const fs::path& chosen = **answer;

  // A failed save leaves a file that was already there as it was.
  if (auto written = platform::replace_file(chosen, content); !written) {
    return std::unexpected(json(std::string(write_failed_word) + os_error_text(written.error())));
  }
  // Only the file's name goes back to the page, not its folder.
  return json(chosen.filename().string());
}

CommandResult file_open_text(Invocation& in) {
  auto texts = dialog_texts(in, DialogKind::open);
  if (!texts) return std::unexpected(texts.error());
  const auto dialogs = in.managed.dialogs;
  platform::DialogAnswer answer = dialogs ? dialogs->open_file({"JSON", {"json"}}, *texts) : no_dialog();
  if (!answer) return std::unexpected(json(answer.error()));
  if (!answer->has_value() || !(*answer)->is_absolute()) return json(nullptr);
  const fs::path& chosen = **answer;

  std::error_code ec;
  const fs::file_status st = fs::status(chosen, ec);
  if (ec) return std::unexpected(json(std::string(read_failed_word) + os_error_text(ec)));
  // fs::status follows links, so a link to a regular file passes; anything else, such as a folder,
  // is answered too_large.
  if (!fs::is_regular_file(st)) return std::unexpected(json("too_large"));
  const auto size = fs::file_size(chosen, ec);
  if (ec) return std::unexpected(json(std::string(read_failed_word) + os_error_text(ec)));
  if (size > max_saved_text_bytes) return std::unexpected(json("too_large"));

  // Bounded: the file may have grown since it was measured.
  auto text = platform::read_regular_file(chosen, max_saved_text_bytes);
  if (!text && text.error() == EFBIG) return std::unexpected(json("too_large"));
  if (!text) return std::unexpected(json(std::string(read_failed_word) + os_error_text(text.error())));
  // The text is not parsed as JSON here; only bytes that are not valid UTF-8 get the answer
  // not_json.
  if (!is_valid_utf8(*text)) return std::unexpected(json("not_json"));
  return json(std::move(*text));
}

}  // namespace vexlo
