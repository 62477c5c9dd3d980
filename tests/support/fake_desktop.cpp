/*
 * Records what the shell asks of a desktop. Window methods log their names in `calls` and set
 * plain flags. Hot keys and autostart answer refusals that a test sets beforehand. The notifier
 * keeps shown notices under a mutex. `services` packs the shared objects so a test sees, through
 * its FakeDesktop, everything the shell did.
 */
#include "support/fake_desktop.h"

namespace vexlo::test {

// Sets the flags directly and logs nothing in `calls`, so a test can arrange a starting state
// without it showing up among the shell's calls.
void FakeWindow::put_in_front() {
  is_visible = true;
  is_minimized = false;
  is_focused = true;
}

void FakeWindow::show() {
  calls.emplace_back("show");
  is_visible = true;
}

void FakeWindow::restore() {
  calls.emplace_back("restore");
  is_minimized = false;
}

// The time argument is ignored. Focus takes only on a visible window, though the call is logged
// either way.
void FakeWindow::focus(std::uint32_t) {
  calls.emplace_back("focus");
  if (is_visible) is_focused = true;
}

void FakeWindow::hide() {
  calls.emplace_back("hide");
  is_visible = false;
  is_focused = false;
}

void FakeWindow::minimize() {
  calls.emplace_back("minimize");
  is_minimized = true;
  is_focused = false;
}

std::expected<void, std::string> FakeWindow::set_theme(platform::WindowTheme t) {
  theme = t;
  return {};
}

std::expected<void, std::string> FakeWindow::begin_drag() {
  ++drags;
  return {};
}

// `unsupported` is checked before `taken`, so it wins. A chord counts as taken when its ctrl, alt,
// shift and evdev code all match an entry.
std::expected<void, platform::HotkeyRefusal> FakeHotkeys::register_key(const platform::HotkeyChord& chord) {
  if (unsupported) return std::unexpected(platform::HotkeyRefusal::unsupported);
  if (taken.contains({chord.ctrl, chord.alt, chord.shift, chord.evdev})) {
    return std::unexpected(platform::HotkeyRefusal::in_use);
  }
  // Replaces any chord registered before. Nothing changes on a refusal.
  registered = chord;
  return {};
}

std::vector<FakeNotifier::Shown> FakeNotifier::shown() const {
  std::lock_guard guard(mutex_);
  return shown_;
}

void FakeNotifier::show(const std::string& title, const std::optional<std::string>& body) {
  std::lock_guard guard(mutex_);
  shown_.push_back({title, body});
}

// `calls` counts refused calls too. A refusal leaves `enabled` as it was.
std::expected<void, std::string> FakeAutostart::enable() {
  ++calls;
  if (refusal) return std::unexpected(*refusal);
  enabled = true;
  return {};
}

std::expected<void, std::string> FakeAutostart::disable() {
  ++calls;
  if (refusal) return std::unexpected(*refusal);
  enabled = false;
  return {};
}

DesktopServices FakeDesktop::services() const {
  DesktopServices d;
  d.hotkeys = hotkeys;
  d.notifier = notifier;
  d.autostart = autostart;
  // The lambda holds its own share of `opened`, so every uri the shell opens lands in the list the
  // FakeDesktop's copy points at, even after this FakeDesktop is gone.
  d.open_uri = [opened = opened](const std::string& uri) -> std::expected<void, std::string> {
    opened->push_back(uri);
    return {};
  };
  return d;
}

}  // namespace vexlo::test
