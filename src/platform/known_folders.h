#pragma once
// The user's folders: XDG base directories and the home folder.
#include <filesystem>
#include <optional>

namespace vexlo::platform {

// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> user_config_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();
// $HOME, else the password database's entry.
std::optional<std::filesystem::path> user_home_dir();

}  // namespace vexlo::platform
