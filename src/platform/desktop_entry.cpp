/*
 * Builds pieces of a desktop entry's Exec line that starts this program: the running program's
 * path, read from /proc/self/exe, and one argument quoted for that line.
 */
#include "platform/desktop_entry.h"

#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/utf8.h"

namespace vexlo::platform {

std::expected<std::filesystem::path, std::string> current_program_path() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return std::unexpected("the program's path cannot be read: " + os_error_text(errno));
  // A link that fills the whole buffer may have been cut short by readlink, so it is refused
  // rather than returned.
  if (static_cast<std::size_t>(n) == buffer.size()) return std::unexpected("the program's path is too long");
  buffer.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(buffer);
}

std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  // Doubles every backslash, including those the first pass added: a"b%c becomes "a\"b%%c" and
  // then "a\\"b%%c".
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

bool exec_argument_allowed(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace vexlo::platform
