/*
 * Turns an errno-style code into system message text that does not follow the process locale. The
 * message can stand alone, carry the code after it, or also carry the failing path in front.
 */
#include "base/os_error.h"

#include <locale.h>
#include <string.h>

#include <charconv>

namespace vexlo {

namespace {
// The number without the locale (and without base/text, which the launcher
// does not link).
std::string number_text(int value) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}
}  // namespace

std::string os_error_message(int code) {
  std::string message;
  // A C locale made just for this call gives strerror_l the same text whatever locale the process
  // runs in. The locale is freed right after use.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale != static_cast<locale_t>(nullptr)) {
    message = strerror_l(code, c_locale);
    freelocale(c_locale);
  } else {
    // Used when no C locale can be made, so the caller still gets text naming the code.
    message = "Unknown error " + number_text(code);
  }
  return message;
}

std::string os_error_text(int code) { return os_error_message(code) + " (os error " + number_text(code) + ")"; }

std::string path_error_text(const std::filesystem::path& path, int code) {
  return path.string() + ": " + os_error_text(code);
}

}  // namespace vexlo
