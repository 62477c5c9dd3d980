/*
 * Turns window "main"'s geometry into the JSON kept in the window-state file and back, and loads
 * and saves that file. read_window_state accepts only an object under the main window's label
 * whose width and height are integers from 1 to max_coordinate. "maximized" is optional but must
 * be boolean. An x/y pair is optional, but once either appears both must be valid; any other shape
 * yields nullopt. save_window_state creates the parent folder first, then writes through
 * write_json_file with a 64 KiB cap.
 */
#include "shell/window_state.h"

#include "config/app_config.h"
#include "platform/fs.h"
#include "store/json_file.h"

namespace vexlo {

namespace {
// Cap passed to write_json_file for this file, whose content is only a few numbers and a flag.
constexpr std::uint64_t window_state_cap_bytes = 65'536;
// Sizes and positions beyond this are not a real window's.
constexpr long long max_coordinate = 1'000'000;

// The member `name` as an int when it is an integer JSON number within [min, max_coordinate]. A
// float such as 800.0, a string or a missing member gives nullopt. The range is checked on the
// long long before the cast, so 5'000'000'000 is refused rather than truncated.
std::optional<int> coordinate(const json& object, const char* name, long long min) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < min || v > max_coordinate) return std::nullopt;
  return static_cast<int>(v);
}
}  // namespace

json window_state_json(const platform::WindowGeometry& g) {
  json main = {{"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
  if (g.has_position) {
    main["x"] = g.x;
    main["y"] = g.y;
  }
  return json{{std::string(config::main_window_label), std::move(main)}};
}

std::optional<platform::WindowGeometry> read_window_state(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(config::main_window_label);
  if (it == value.end() || !it->is_object()) return std::nullopt;
  const json& m = *it;
  platform::WindowGeometry g;
  auto width = coordinate(m, "width", 1);
  auto height = coordinate(m, "height", 1);
  if (!width || !height) return std::nullopt;
  g.width = *width;
  g.height = *height;
  // An absent "maximized" keeps WindowGeometry's default, but a non-boolean one makes the whole
  // entry unreadable.
  if (auto max = m.find("maximized"); max != m.end()) {
    if (!max->is_boolean()) return std::nullopt;
    g.maximized = max->get<bool>();
  }
  const bool has_x = m.contains("x");
  const bool has_y = m.contains("y");
  // Either coordinate alone invalidates the state: {"x":10} without "y" returns nullopt rather
  // than a half-known position.
  if (has_x || has_y) {
    auto x = coordinate(m, "x", -max_coordinate);
    auto y = coordinate(m, "y", -max_coordinate);
    if (!x || !y) return std::nullopt;
    g.x = *x;
    g.y = *y;
    g.has_position = true;
  }
  return g;
}

std::optional<platform::WindowGeometry> load_window_state(const std::filesystem::path& path) {
  return read_window_state(read_json_file(path));
}

std::expected<void, std::string> save_window_state(PathLocks& locks, const std::filesystem::path& path,
                                                   const platform::WindowGeometry& geometry) {
  if (auto made = platform::create_private_dirs(path.parent_path()); !made) {
    return std::unexpected("cannot create " + path.parent_path().string());
  }
  // The window's place is news of its own: a damaged one is kept aside.
  return write_json_file(locks, path, window_state_json(geometry), window_state_cap_bytes, Damaged::keep_aside);
}

}  // namespace vexlo
