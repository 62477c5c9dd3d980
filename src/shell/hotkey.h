#pragma once
// The quick-ask hot key: its registration with the desktop, the status that
// registration leaves, and what a press does.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vexlo {

class ShellState;
struct HotkeyStatus;

// Replaces the program's hot key with `canonical` (none: no hot key) and
// records the outcome in the hot-key status. An error word of the check, or
// "in_use" (the previous key is registered again when it can be) or
// "unsupported" (this desktop has no global keys) when the desktop refuses.
std::expected<void, std::string> apply_hotkey(ShellState& st, const std::optional<std::string>& canonical);

// Puts back the hot key that `before` describes, and that status, after a
// change that could not be completed.
void restore_hotkey(ShellState& st, const HotkeyStatus& before);

// A press of the hot key: puts window "main" away when it is in front,
// otherwise brings it forward and sends "quick_ask" to the page. A release
// does nothing. `time`: the display server's time of the press.
void handle_quick_ask_hotkey(ShellState& st, bool pressed, std::uint32_t time);

}  // namespace vexlo
