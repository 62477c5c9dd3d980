#include "platform/linux/gtk_main_window.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

namespace vexlo::platform {

// The last press of the primary button on the page.
struct GtkMainWindow::Press {
  bool seen = false;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
  gulong handler = 0;
};

namespace {

GtkWindow* as_window(void* w) { return GTK_WINDOW(w); }

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* press = static_cast<GtkMainWindow::Press*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    *press = GtkMainWindow::Press{true, event->x_root, event->y_root, event->time, press->handler};
  }
  return FALSE;  // the page gets the press as usual
}

// Whether the primary button is held now, asked of the display server (a
// release may have gone to the window manager instead of the page).
bool primary_button_down(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  if (pointer == nullptr || root == nullptr) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

#ifdef GDK_WINDOWING_X11
// Whether `window` is the active window: the window manager's word for it
// where it keeps _NET_ACTIVE_WINDOW (it may still be moving the input focus
// there), else the X input focus on it or one of its descendants.
bool x11_active(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window ours = GDK_WINDOW_XID(window);
  bool active = false;
  gdk_x11_display_error_trap_push(display);
  if (gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                          gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay),
                           gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      active = count == 1 && format == 32 && *reinterpret_cast<Window*>(data) == ours;
      XFree(data);
    }
  } else {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(xdisplay, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
      if (focus == ours) {
        active = true;
        break;
      }
      Window root = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(xdisplay, focus, &root, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      if (parent == root) break;
      focus = parent;
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return active;
}
#endif

}  // namespace

GtkMainWindow::GtkMainWindow(void* window, void* view) : window_(window), view_(view), press_(new Press) {
  press_->handler = g_signal_connect(GTK_WIDGET(view_), "button-press-event", G_CALLBACK(on_button_press), press_);
}

GtkMainWindow::~GtkMainWindow() {
  g_signal_handler_disconnect(GTK_WIDGET(view_), press_->handler);
  delete press_;
}

bool GtkMainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

bool GtkMainWindow::minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkMainWindow::focused() const {
  if (gtk_window_is_active(as_window(window_)) != FALSE) return true;
#ifdef GDK_WINDOWING_X11
  // While a key grab is active (the hot key's own, for one) GTK counts the
  // focus as gone to the grab; the desktop still knows which window is active.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) return x11_active(gdk);
#endif
  return false;
}

void GtkMainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void GtkMainWindow::restore() { gtk_window_deiconify(as_window(window_)); }

void GtkMainWindow::focus(std::uint32_t time) {
  if (!visible()) return;
  guint32 stamp = time;
#ifdef GDK_WINDOWING_X11
  // A window manager that prevents focus stealing wants a real time.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (stamp == 0 && gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
#endif
  gtk_window_present_with_time(as_window(window_), stamp);
}

void GtkMainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void GtkMainWindow::minimize() { gtk_window_iconify(as_window(window_)); }

std::expected<void, std::string> GtkMainWindow::set_theme(WindowTheme theme) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  if (settings == nullptr) return std::unexpected("the desktop's settings are not available");
  // The web view's colour-scheme query follows GTK's dark preference.
  switch (theme) {
    case WindowTheme::dark:
      g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
      break;
    case WindowTheme::light:
      g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
      break;
    case WindowTheme::system:
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
      break;
  }
  return {};
}

std::expected<void, std::string> GtkMainWindow::begin_drag() {
  if (!press_->seen || !visible() || !primary_button_down(GTK_WIDGET(window_))) return {};
  gtk_window_begin_move_drag(as_window(window_), GDK_BUTTON_PRIMARY, static_cast<gint>(press_->x_root),
                             static_cast<gint>(press_->y_root), press_->time);
  return {};
}

}  // namespace vexlo::platform
