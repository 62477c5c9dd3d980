/*
 * Registers the quick-ask hot key with the desktop's global keys and keeps the hot-key status in
 * ShellState in step with what is actually registered. apply_hotkey and restore_hotkey both clear
 * every registration first, then register one key, falling back to the earlier key when the
 * desktop refuses. handle_quick_ask_hotkey acts on presses by toggling window "main".
 */
#include "shell/hotkey.h"

#include "shell/hotkey_text.h"
#include "shell/shell_state.h"
#include "shell/window_life.h"

namespace vexlo {

namespace {

constexpr std::string_view in_use = "in_use";
constexpr std::string_view unsupported = "unsupported";

std::expected<void, platform::HotkeyRefusal> register_parsed(platform::GlobalHotkeys& hotkeys,
                                                             const ParsedHotkey& key) {
  // parse_hotkey returns a ParsedHotkey only with its key set, so key->evdev is read without a
  // check.
  return hotkeys.register_key(platform::HotkeyChord{key.ctrl, key.alt, key.shift, key.key->evdev});
}

// Registers `text` again; false when it does not parse or is refused.
bool register_text(platform::GlobalHotkeys& hotkeys, const std::optional<std::string>& text) {
  if (!text) return false;
  auto parsed = parse_hotkey(*text);
  return parsed && register_parsed(hotkeys, *parsed).has_value();
}

}  // namespace

std::expected<void, std::string> apply_hotkey(ShellState& st, const std::optional<std::string>& canonical) {
  // Read before unregister_all, so this key can be registered again if the new one is refused.
  const std::optional<std::string> previous = st.hotkey_status().registered;
  auto hotkeys = st.desktop().hotkeys;
  if (hotkeys) hotkeys->unregister_all();
  if (!canonical) {
    st.set_hotkey_status({});
    return {};
  }
  auto parsed = parse_hotkey(*canonical);
  if (!parsed) return std::unexpected(parsed.error());
  auto registered =
      hotkeys ? register_parsed(*hotkeys, *parsed)
              : std::expected<void, platform::HotkeyRefusal>(std::unexpected(platform::HotkeyRefusal::unsupported));
  if (registered) {
    st.set_hotkey_status({parsed->canonical, std::nullopt});
    return {};
  }
  // Example: previous "Ctrl+Alt+K", new "Ctrl+Shift+J" refused as in use: K is registered again
  // and the status becomes {"Ctrl+Alt+K", "in_use"}; if K is refused too, nothing is recorded as
  // registered.
  const std::string error(registered.error() == platform::HotkeyRefusal::unsupported ? unsupported : in_use);
  const bool kept = hotkeys && register_text(*hotkeys, previous);
  st.set_hotkey_status({kept ? previous : std::nullopt, error});
  return std::unexpected(error);
}

void restore_hotkey(ShellState& st, const HotkeyStatus& before) {
  auto hotkeys = st.desktop().hotkeys;
  if (hotkeys) hotkeys->unregister_all();
  HotkeyStatus status = before;
  // When the key cannot be registered again, the status records no key and "in_use", whatever
  // `before` held.
  if (before.registered && !(hotkeys && register_text(*hotkeys, before.registered))) {
    status = {std::nullopt, std::string(in_use)};
  }
  st.set_hotkey_status(std::move(status));
}

void handle_quick_ask_hotkey(ShellState& st, bool pressed, std::uint32_t time) {
  // Without a main window there is nothing to show or put away.
  if (!pressed || st.window().window == nullptr) return;
  if (main_in_front(st)) {
    put_main_window_away(st);
    return;
  }
  show_main_window(st, time);
  emit_shell_action(st, "quick_ask");
}

}  // namespace vexlo
