#pragma once
// Reading a project file as text for the tools, the binary test and the line
// cutter shared by the read, search and edit tools.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo {

// A file larger than this is never read as text.
inline constexpr std::uint64_t max_text_file_bytes = 10'485'760;
// Only this many leading bytes are searched for a NUL byte.
inline constexpr std::size_t binary_probe_bytes = 8'192;

inline constexpr std::string_view not_a_file_text = "Bu bir dosya değil.";

// The text of a file the sandbox has already resolved, without a leading
// byte-order mark; or the refusal message ("Okunamadı: …", "Bu bir dosya
// değil.", "Dosya çok büyük (…).", the binary and the UTF-8 refusal).
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The same, also telling whether a byte-order mark was removed.
struct FileText {
  std::string text;
  bool had_bom = false;
};
std::expected<FileText, std::string> read_text_file_with_bom(const std::filesystem::path& path);

// The same for the file `name` in the open folder `folder`; a link there is
// not followed ("Bu bir dosya değil.").
std::expected<FileText, std::string> read_text_file_at(int folder, const std::string& name);

// The refusal "Dosya çok büyük (…)." for a file of `size` bytes, when it is
// larger than max_text_file_bytes.
std::expected<void, std::string> check_text_file_size(std::uint64_t size);

// The last checks of the text read on a file's whole content: the binary and
// the UTF-8 refusal, then the byte-order mark removed.
std::expected<FileText, std::string> file_text(std::string content);

// True when a byte of value 0 occurs among the first 8,192 bytes.
bool looks_binary(std::string_view bytes);

struct CutLine {
  std::string text;
  bool cut = false;
};

// The first `max_chars` characters (scalar values) of `text`, and whether
// anything was left out.
CutLine cut_line(std::string_view text, std::size_t max_chars);

}  // namespace vexlo
