/*
 * Parses hot-key text into a ParsedHotkey. The trimmed text is split on '+', and each token is
 * matched case-insensitively first against the modifier words, then as a key; the result is then
 * checked against rules on modifiers and reserved keys, and the canonical text is built. key_of
 * maps single letters and digits to Key/Digit code names and aliases to code names before looking
 * them up with find_physical_key; key_name strips that prefix again for the canonical form.
 */
#include "shell/hotkey_text.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vexlo {

namespace {

constexpr std::size_t max_hotkey_bytes = 40;

enum class Modifier { ctrl, alt, shift, super };

constexpr std::array<std::pair<std::string_view, Modifier>, 12> modifier_words = {{
    {"CTRL", Modifier::ctrl},
    {"CONTROL", Modifier::ctrl},
    {"CMDORCTRL", Modifier::ctrl},
    {"CMDORCONTROL", Modifier::ctrl},
    {"COMMANDORCTRL", Modifier::ctrl},
    {"COMMANDORCONTROL", Modifier::ctrl},
    {"ALT", Modifier::alt},
    {"OPTION", Modifier::alt},
    {"SHIFT", Modifier::shift},
    {"SUPER", Modifier::super},
    {"CMD", Modifier::super},
    {"COMMAND", Modifier::super},
}};

// Other ways to write a key: short forms and the punctuation characters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> key_aliases = {{
    {"ESC", "Escape"},     {"RETURN", "Enter"},       {"UP", "ArrowUp"},       {"DOWN", "ArrowDown"},
    {"LEFT", "ArrowLeft"}, {"RIGHT", "ArrowRight"},   {"DEL", "Delete"},       {"INS", "Insert"},
    {"PGUP", "PageUp"},    {"PGDN", "PageDown"},      {"MENU", "ContextMenu"}, {"PRINT", "PrintScreen"},
    {"SPACEBAR", "Space"}, {"BACKTICK", "Backquote"}, {"`", "Backquote"},      {"\\", "Backslash"},
    {"[", "BracketLeft"},  {"]", "BracketRight"},     {",", "Comma"},          {"=", "Equal"},
    {"-", "Minus"},        {".", "Period"},           {"'", "Quote"},          {";", "Semicolon"},
    {"/", "Slash"},
}};

// Keys that cannot be the hot key's key.
constexpr std::array<std::string_view, 12> reserved_keys = {
    "AltLeft",   "AltRight",   "ControlLeft", "ControlRight", "MetaLeft", "MetaRight",
    "ShiftLeft", "ShiftRight", "Tab",         "Delete",       "Escape",   "F4",
};

// A linear search over the words; "cmdorctrl" matches CMDORCTRL and yields ctrl.
std::optional<Modifier> modifier_of(std::string_view token) {
  for (const auto& [word, modifier] : modifier_words) {
    if (ascii_iequals(word, token)) return modifier;
  }
  return std::nullopt;
}

const platform::PhysicalKey* key_of(std::string_view token) {
  // A single letter or digit becomes its code name, e.g. "7" becomes "Digit7".
  if (token.size() == 1) {
    const char c = token[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      return platform::find_physical_key(std::string("Key") + c);
    }
    if (c >= '0' && c <= '9') return platform::find_physical_key(std::string("Digit") + c);
  }
  // Aliases are tried before the plain lookup, so "Esc" reaches "Escape".
  for (const auto& [alias, code] : key_aliases) {
    if (ascii_iequals(alias, token)) return platform::find_physical_key(code);
  }
  return platform::find_physical_key(token);
}

std::string key_name(std::string_view code) {
  for (std::string_view prefix : {std::string_view("Key"), std::string_view("Digit")}) {
    // The size test keeps a code that is exactly "Key" whole; "KeyK" gives "K" and "Digit7" gives
    // "7".
    if (code.size() > prefix.size() && code.starts_with(prefix)) return std::string(code.substr(prefix.size()));
  }
  return std::string(code);
}

// Always returns at least one token; "Ctrl++K" or a trailing "+" yields an empty token, which
// parse_hotkey rejects, so "+" itself cannot be the key.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto plus = text.find('+');
    out.push_back(trim_white_space(text.substr(0, plus)));
    if (plus == std::string_view::npos) return out;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

std::expected<ParsedHotkey, std::string> parse_hotkey(std::string_view text) {
  const auto invalid = std::unexpected(std::string(hotkey_error::invalid));
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.size() > max_hotkey_bytes) return invalid;

  ParsedHotkey parsed;
  bool super = false;
  for (std::string_view token : split_plus(trimmed)) {
    // Any token after the key makes the text invalid, so the key must come last; a repeated
    // modifier only sets its flag again.
    if (token.empty() || parsed.key != nullptr) return invalid;
    if (auto modifier = modifier_of(token)) {
      switch (*modifier) {
        case Modifier::ctrl:
          parsed.ctrl = true;
          break;
        case Modifier::alt:
          parsed.alt = true;
          break;
        case Modifier::shift:
          parsed.shift = true;
          break;
        case Modifier::super:
          super = true;
          break;
      }
      continue;
    }
    parsed.key = key_of(token);
    if (parsed.key == nullptr) return invalid;
  }
  if (parsed.key == nullptr) return invalid;

  // Super is refused even when the rest is valid, before the modifier count is checked.
  if (super) return std::unexpected(std::string(hotkey_error::windows_key));
  const int count = int{parsed.ctrl} + int{parsed.alt} + int{parsed.shift};
  // At least two of Ctrl, Alt and Shift, one of them Ctrl or Alt: "Ctrl+Shift+K" passes, "Ctrl+K"
  // (count 1) and "Shift+K" fail.
  if (!(parsed.ctrl || parsed.alt) || count < 2) return std::unexpected(std::string(hotkey_error::needs_modifiers));
  const std::string_view code = parsed.key->code;
  for (std::string_view reserved : reserved_keys) {
    if (code == reserved) return std::unexpected(std::string(hotkey_error::reserved));
  }
  // Alt with Space is reserved unless Ctrl is present, so "Alt+Shift+Space" is refused.
  if (parsed.alt && !parsed.ctrl && code == "Space") return std::unexpected(std::string(hotkey_error::reserved));
  // Ctrl+Alt without Shift on a key that has a character is refused as altgr; adding Shift allows
  // it.
  if (parsed.ctrl && parsed.alt && !parsed.shift && parsed.key->character) {
    return std::unexpected(std::string(hotkey_error::altgr));
  }

  // The order is fixed regardless of input: " alt + ctrl + space " becomes "Ctrl+Alt+Space".
  if (parsed.ctrl) parsed.canonical += "Ctrl+";
  if (parsed.alt) parsed.canonical += "Alt+";
  if (parsed.shift) parsed.canonical += "Shift+";
  parsed.canonical += key_name(code);
  return parsed;
}

}  // namespace vexlo
