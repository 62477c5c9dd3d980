#include "base/os_error.h"

#include <locale.h>
#include <string.h>

#include "base/text.h"

namespace vexlo {

std::string os_error_message(int code) {
  std::string message;
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale != static_cast<locale_t>(nullptr)) {
    message = strerror_l(code, c_locale);
    freelocale(c_locale);
  } else {
    message = "Unknown error " + to_text(code);
  }
  return message;
}

std::string os_error_text(int code) { return os_error_message(code) + " (os error " + to_text(code) + ")"; }

}  // namespace vexlo
