#pragma once
// The user's folders: XDG base directories and the home folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vexlo::platform {

// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> user_config_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();
// $HOME, else the password database's entry.
std::optional<std::filesystem::path> user_home_dir();

// The folder of the program's private runtime files (sockets, tray images):
// $XDG_RUNTIME_DIR/<identifier>, or, without that variable (no login
// session), <cache folder>/<identifier>/run. Not created here: callers
// create it with mode 0700.
std::optional<std::filesystem::path> private_runtime_dir(std::string_view identifier);

}  // namespace vexlo::platform
