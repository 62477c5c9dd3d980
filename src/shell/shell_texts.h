#pragma once
// The shell's own texts in English and Turkish: the tray menu, the
// notification titles, the one-time tray hint and the message shown when the
// window's page keeps stopping.
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace vexlo {

// The text of `key` in `lang`: Turkish exactly when `lang` is "tr", English
// for anything else; the empty text for a key not in the table.
std::string_view shell_text(std::string_view lang, std::string_view key);

// The five menu item texts in `lang`, in menu order.
platform::TrayLabels tray_labels(std::string_view lang);

// "Vexlo" for the release identifier; otherwise "Vexlo (<last part of the
// identifier after its last '.'>)".
std::string tray_tooltip(std::string_view identifier, std::string_view release_identifier);

}  // namespace vexlo
