#pragma once
// The quick-ask hot key as text: "Ctrl+Alt+Space", "ctrl + shift + k", ...
// checked and brought into its one canonical form.
#include <expected>
#include <string>
#include <string_view>

#include "platform/key_codes.h"

namespace vexlo {

struct ParsedHotkey {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  const platform::PhysicalKey* key = nullptr;
  // The modifiers present in the order Ctrl, Alt, Shift, each followed by
  // "+", then the key's code without a leading "Key" or "Digit".
  std::string canonical;
};

// The error words of the check, tested in this order.
namespace hotkey_error {
inline constexpr std::string_view invalid = "invalid";
inline constexpr std::string_view windows_key = "windows_key";
inline constexpr std::string_view needs_modifiers = "needs_modifiers";
inline constexpr std::string_view reserved = "reserved";
inline constexpr std::string_view altgr = "altgr";
}  // namespace hotkey_error

// Checks a hot-key text: modifier words (Ctrl, Control, CmdOrCtrl, Alt,
// Option, Shift, Super, Cmd, ...) joined by "+", the key last (a W3C `code`
// name, a bare letter, digit or punctuation character, or a short form such
// as Esc or Up), tokens trimmed and compared without regard to case. Answers
// the parsed key or one of the error words.
std::expected<ParsedHotkey, std::string> parse_hotkey(std::string_view text);

}  // namespace vexlo
