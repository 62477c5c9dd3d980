#pragma once
// The user's start-up entry as an XDG autostart desktop entry
// ($XDG_CONFIG_HOME/autostart/<identifier>.desktop) that starts this program
// with one extra argument.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace vexlo::platform {

// The entry's text: a desktop entry named `name` whose Exec line runs
// `program` with `argument`, each quoted and escaped as desktop entries
// require. Refused for a path that is not UTF-8 or holds a control
// character, which an Exec line cannot carry.
std::expected<std::string, std::string> autostart_entry(std::string_view name, const std::filesystem::path& program,
                                                        std::string_view argument);

// Enable writes the entry whole (temporary file, then rename) for
// `program`, then has GLib load it as the desktop will: an entry that GLib
// refuses (it cannot start a program whose path holds a "%") is removed
// again and the enable fails. Disable removes the entry (a missing entry is
// fine).
std::shared_ptr<Autostart> make_xdg_autostart(std::filesystem::path entry_path, std::filesystem::path program,
                                              std::string name, std::string argument);

}  // namespace vexlo::platform
