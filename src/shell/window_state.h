#pragma once
// The window-state file (".window-state.json" in the configuration folder):
// size, position and maximized state of window "main", saved as it changes
// and taken back at the next start. Never its visibility.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/window_geometry.h"

namespace vexlo {

class PathLocks;

// {"main":{"height":H,"maximized":B,"width":W,"x":X,"y":Y}}; x and y only
// when the position is known.
json window_state_json(const platform::WindowGeometry& geometry);

// The geometry of window "main" in `value`, or nullopt for anything else
// (including sizes and positions out of any sensible range).
std::optional<platform::WindowGeometry> read_window_state(const json& value);

std::optional<platform::WindowGeometry> load_window_state(const std::filesystem::path& path);
std::expected<void, std::string> save_window_state(PathLocks& locks, const std::filesystem::path& path,
                                                   const platform::WindowGeometry& geometry);

}  // namespace vexlo
