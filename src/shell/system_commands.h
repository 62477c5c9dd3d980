#pragma once
// The page's window and system commands: open a web link in the browser,
// what the program runs on, the window's light or dark preference, and
// moving the frameless window by the page's title bar.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "command/router.h"

namespace vexlo {

inline constexpr std::string_view invalid_link_message = "Geçersiz bağlantı.";
inline constexpr std::string_view web_links_only_message = "Yalnızca http(s) bağlantıları açılabilir.";
// The answer of the window commands when window "main" does not exist (the
// driver).
inline constexpr std::string_view no_window_message = "window main is not open";

// The address `url` opens: its standard serialisation when it is a valid
// absolute http or https URL, else one of the two messages above.
std::expected<std::string, std::string> external_link(std::string_view url);

// EnvInfo: os, arch, shell, appVersion, appId, and dataDir (the data folder,
// which the page names when a save there fails).
ordered_json env_info(const std::filesystem::path& data_dir);

// open_external, env_info, set_native_theme, window_drag.
std::vector<CommandSpec> system_commands();

}  // namespace vexlo
