/*
 * Reads a file's content as text for the tools, refusing non-regular files, files over
 * max_text_file_bytes, content with a NUL byte in its probe window, and invalid UTF-8, and
 * removing a leading UTF-8 byte-order mark. The path form and the folder-relative form both check
 * the entry's type and size before reading. They pass the same size cap to the platform reader,
 * then hand the whole content to file_text for the content checks. read_text_file is the path form
 * with the byte-order-mark flag dropped. Every refusal is returned as a message string rather than
 * thrown.
 */
#include "workspace/text_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "command/answer_words.h"
#include "platform/fs_at.h"
#include "workspace/sandbox.h"

namespace vexlo {

namespace fs = std::filesystem;

namespace {

// Builds the read-failure message from read_failed_word and the text for an OS error number.
std::unexpected<std::string> unreadable(int error) {
  return std::unexpected(std::string(read_failed_word) + tool_os_error_text(error));
}

std::unexpected<std::string> not_a_file() { return std::unexpected(std::string(not_a_file_text)); }

}  // namespace

bool looks_binary(std::string_view bytes) {
  // Only the first binary_probe_bytes are scanned: a 10,000-byte buffer whose only NUL is at
  // offset 9,000 does not count as binary. Empty content never does, because of the n > 0 test.
  const std::size_t n = bytes.size() < binary_probe_bytes ? bytes.size() : binary_probe_bytes;
  return n > 0 && std::memchr(bytes.data(), 0, n) != nullptr;
}

CutLine cut_line(std::string_view text, std::size_t max_chars) {
  const std::string_view kept = cut_chars(text, max_chars);
  return CutLine{std::string(kept), kept.size() < text.size()};
}

std::expected<void, std::string> check_text_file_size(std::uint64_t size) {
  // The limit itself is allowed: 10,485,760 bytes passes and 10,485,761 is refused.
  if (size <= max_text_file_bytes) return {};
  return std::unexpected(fill(
      "Dosya çok büyük ({} bayt, sınır {} bayt).",
      {to_text(static_cast<unsigned long long>(size)), to_text(static_cast<unsigned long long>(max_text_file_bytes))}));
}

std::expected<FileText, std::string> file_text(std::string content) {
  // The binary test comes first because a NUL byte is valid UTF-8; checked the other way round,
  // such content would pass as text.
  if (looks_binary(content)) return std::unexpected(std::string("İkili (binary) dosya; metin olarak okunamaz."));
  if (!is_valid_utf8(content)) return std::unexpected(std::string("Dosya UTF-8 metin değil (ikili olabilir)."));
  // The mark is looked for only after the UTF-8 check, and only its three leading bytes are
  // removed; had_bom records that they were there.
  const bool bom = content.starts_with("\xEF\xBB\xBF");
  if (bom) content.erase(0, 3);
  return FileText{std::move(content), bom};
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto read = read_text_file_with_bom(path);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->text);
}

std::expected<FileText, std::string> read_text_file_with_bom(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // fs::status follows links, so a link to a regular file is read through here, unlike
  // read_text_file_at.
  if (ec) return unreadable(ec.value());
  if (st.type() != fs::file_type::regular) return not_a_file();
  // The size is checked before any byte is read, so an oversized file is refused without being
  // read.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return unreadable(ec.value());
  if (auto fits = check_text_file_size(size); !fits) return std::unexpected(std::move(fits.error()));
  auto content = platform::read_regular_file(path, max_text_file_bytes);
  if (!content) return unreadable(content.error());
  return file_text(std::move(*content));
}

std::expected<FileText, std::string> read_text_file_at(int folder, const std::string& name) {
  const auto st = platform::stat_at(folder, name);
  if (!st) return unreadable(st.error());
  // An empty name is refused as not a file even when the stat succeeds.
  if (st->type != platform::EntryType::regular || name.empty()) return not_a_file();
  if (auto fits = check_text_file_size(st->size); !fits) return std::unexpected(std::move(fits.error()));
  auto content = platform::read_regular_file_at(folder, name, max_text_file_bytes);
  // ELOOP from the read is reported as "not a file" rather than as a read failure, in line with
  // the rule that links there are not followed.
  if (!content) return content.error() == ELOOP ? not_a_file() : unreadable(content.error());
  return file_text(std::move(*content));
}

}  // namespace vexlo
