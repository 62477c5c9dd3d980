/*
 * Grabs one key chord at a time on the X11 root window, in four variants so that Caps Lock and Num
 * Lock do not stop it, and hears the root window's key events through a GDK filter. register_key
 * releases any earlier grab first. The filter passes the handler each press and release of the
 * grabbed key, folding repeats away. unregister_all or the destructor releases the grab. Without
 * an X11 display every registration is refused as unsupported.
 */
#include "platform/linux/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <optional>

namespace vexlo::platform {

namespace {

class UnsupportedHotkeys : public GlobalHotkeys {
 public:
  void set_handler(Handler) override {}
  void unregister_all() override {}
  std::expected<void, HotkeyRefusal> register_key(const HotkeyChord&) override {
    return std::unexpected(HotkeyRefusal::unsupported);
  }
};

// The modifier bit (Mod1..Mod5) that holds `keysym`, or `fallback`.
unsigned modifier_mask_of(Display* display, KeySym keysym, unsigned fallback) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return fallback;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return fallback;
  unsigned mask = fallback;
  // Rows Mod1 to Mod5 of the modifier map are searched, and the first match wins; setting mod past
  // Mod5 ends the outer loop too. A Num_Lock key in the Mod2 row (index 4) gives 1 << 4, which is
  // Mod2Mask.
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[mod * map->max_keypermod + i] == code) {
        mask = 1u << static_cast<unsigned>(mod);
        mod = Mod5MapIndex + 1;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

class X11Hotkeys : public GlobalHotkeys {
 public:
  explicit X11Hotkeys(GdkDisplay* display)
      : display_(display), xdisplay_(GDK_DISPLAY_XDISPLAY(display)), root_(DefaultRootWindow(xdisplay_)) {
    alt_mask_ = modifier_mask_of(xdisplay_, XK_Alt_L, Mod1Mask);
    num_lock_mask_ = modifier_mask_of(xdisplay_, XK_Num_Lock, Mod2Mask);
    // A held key then repeats as presses alone, without releases in between,
    // so one hold is one press.
    XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), on_event, this);
  }

  ~X11Hotkeys() override {
    unregister_all();
    gdk_window_remove_filter(gdk_get_default_root_window(), on_event, this);
  }

  void set_handler(Handler handler) override { handler_ = std::move(handler); }

  void unregister_all() override {
    if (!grab_) return;
    gdk_x11_display_error_trap_push(display_);
    // Errors from variants that were never grabbed are ignored.
    for (unsigned extra : variants()) XUngrabKey(xdisplay_, grab_->keycode, grab_->modifiers | extra, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
    XFlush(xdisplay_);  // at once, also where no event loop runs (the driver)
    grab_.reset();
    // Reset so that the first press under a new grab is not taken for a repeat.
    down_ = false;
  }

  std::expected<void, HotkeyRefusal> register_key(const HotkeyChord& chord) override {
    unregister_all();
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(xdisplay_, &min_code, &max_code);
    // X keycodes are evdev codes plus 8: evdev 30 becomes keycode 38, and a code outside the
    // server's range is refused.
    const int keycode = chord.evdev + 8;
    if (keycode < min_code || keycode > max_code) return std::unexpected(HotkeyRefusal::in_use);
    Grab grab{keycode, 0};
    if (chord.ctrl) grab.modifiers |= ControlMask;
    if (chord.alt) grab.modifiers |= alt_mask_;
    if (chord.shift) grab.modifiers |= ShiftMask;
    // One grab per state of Caps Lock and Num Lock, which count as modifiers
    // to X. Another client's grab of any of them is a BadAccess error.
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : variants()) {
      XGrabKey(xdisplay_, grab.keycode, grab.modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    }
    // A nonzero error means at least one variant was refused; grab_ is set first so that
    // unregister_all releases the variants that did succeed.
    if (gdk_x11_display_error_trap_pop(display_) != 0) {
      grab_ = grab;
      unregister_all();
      return std::unexpected(HotkeyRefusal::in_use);
    }
    grab_ = grab;
    return {};
  }

 private:
  struct Grab {
    int keycode;
    unsigned modifiers;
  };

  std::array<unsigned, 4> variants() const {
    return {0u, static_cast<unsigned>(LockMask), num_lock_mask_, LockMask | num_lock_mask_};
  }

  static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Hotkeys*>(data);
    const auto* event = static_cast<XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || !self->grab_ ||
        event->xkey.keycode != static_cast<unsigned>(self->grab_->keycode)) {
      return GDK_FILTER_CONTINUE;
    }
    const bool pressed = event->type == KeyPress;
    // With detectable auto-repeat a held key sends more presses; one that matches down_ is
    // swallowed without reaching the handler.
    if (pressed == self->down_) return GDK_FILTER_REMOVE;  // a repeat while held
    self->down_ = pressed;
    if (self->handler_) self->handler_(pressed, static_cast<std::uint32_t>(event->xkey.time));
    // Removed so that GDK does not handle the grabbed key any further.
    return GDK_FILTER_REMOVE;
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  Window root_;
  unsigned alt_mask_ = Mod1Mask;
  unsigned num_lock_mask_ = Mod2Mask;
  std::optional<Grab> grab_;
  bool down_ = false;
  Handler handler_;
};

}  // namespace

std::shared_ptr<GlobalHotkeys> make_global_hotkeys() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) return std::make_shared<X11Hotkeys>(display);
  return std::make_shared<UnsupportedHotkeys>();
}

bool open_default_display() {
  // A display that is already open is used as it is; gdk_init_check opens one without command-line
  // arguments.
  if (gdk_display_get_default() != nullptr) return true;
  return gdk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace vexlo::platform
