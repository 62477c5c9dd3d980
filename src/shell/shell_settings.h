#pragma once
// Reading, saving and changing the stored shell settings (shell.json).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"

namespace vexlo {

class ShellState;
struct ShellSettings;

// The argument `patch` of shell_settings_set. Absent or null members leave
// the setting as it is; a hot key that is blank after trimming removes it.
struct ShellPatch {
  std::optional<bool> close_to_tray;
  std::optional<bool> notifications;
  std::optional<bool> autostart;
  std::optional<std::string> hotkey;
};

// The patch in `value`, or what is wrong with it ("invalid type: ...,
// expected struct ShellPatch" or the wrong member's type). Other members are
// ignored.
std::expected<ShellPatch, std::string> read_shell_patch(const json& value);

// The settings stored at `path`; the defaults when the file is missing.
// When it exists but is no document of settings (it cannot be read, does not
// parse or holds a member of the wrong type): "<path>: <what is wrong>".
// Never writes.
std::expected<ShellSettings, std::string> load_shell_settings(const std::filesystem::path& path);

// Reads shell.json again when it could not be read before. Once it can, its
// settings come into force and its hot key is registered, as at start; while
// it still cannot be, the answer is the refusal of a write
// ("Okunamadı: <path>: <error>").
std::expected<void, std::string> reread_shell_settings(ShellState& st);

// Puts shell.json aside ("<name>.invalid-<unix time>") while it cannot be
// read, so that changes are saved again: the settings in force (the
// defaults, where it could not be read at start) are what the next change
// stores. The name the file now has; none when it reads (again): then what
// it stores is in force.
std::expected<std::optional<std::filesystem::path>, std::string> set_shell_settings_aside(ShellState& st);

// Writes `settings` whole as shell.json; the writer's message on failure.
// While shell.json could not be read, the read is tried again first: while
// it fails, the write is refused with its error; once it succeeds, the
// stored settings come into force and `settings`, made from the defaults,
// is not written.
std::expected<void, std::string> save_shell_settings(ShellState& st, const ShellSettings& settings);

// Applies a patch: the hot key, then the start-up entry, then the two flags,
// then saves. On a failure the reply is its text, and what the call changed
// on the desktop before it is put back: the hot key registered before, and
// the start-up entry as it was. Replies ShellInfo. While shell.json could
// not be read, it is read first, so that the patch applies to what is
// stored; the call fails with the read's error while it still cannot be.
std::expected<ordered_json, std::string> update_shell_settings(ShellState& st, const ShellPatch& patch);

}  // namespace vexlo
