/*
 * Places the window from the kept geometry before it is shown, then takes its geometry on each
 * change and reports it through on_settled_ once 400 ms pass without another change, or at once
 * through flush. current_ is written on the main thread and read under mutex_ by current() from
 * any thread. settled_ holds what was last reported, so an unchanged geometry is reported only
 * once.
 */
#include "platform/linux/gtk_window_geometry.h"

#include <algorithm>

namespace vexlo::platform {

namespace {

// How long the geometry must stay still before it is reported.
constexpr guint geometry_settle_ms = 400;

}  // namespace

void GtkWindowGeometry::place(GtkWindow* window, const GtkHostOptions& o) {
  int width = o.width;
  int height = o.height;
  bool placed = false;
  if (o.restore) {
    // The kept size never goes below the minimum: a kept width of 300 with a min_width of 480
    // gives 480.
    width = std::max(o.restore->width, o.min_width);
    height = std::max(o.restore->height, o.min_height);
    if (o.restore->has_position) {
      // Only a position on one of the monitors is taken back.
      GdkDisplay* display = gdk_display_get_default();
      // The point 16 pixels into the window must lie on a monitor whose rectangle holds it, and
      // the corner itself must lie before that rectangle's right and bottom edges; otherwise the
      // window is centred.
      if (gdk_display_get_monitor_at_point(display, o.restore->x + 16, o.restore->y + 16) != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor_at_point(display, o.restore->x + 16, o.restore->y + 16),
                                 &area);
        if (o.restore->x + 16 >= area.x && o.restore->y + 16 >= area.y && o.restore->x < area.x + area.width &&
            o.restore->y < area.y + area.height) {
          gtk_window_move(window, o.restore->x, o.restore->y);
          placed = true;
        }
      }
    }
    if (o.restore->maximized) gtk_window_maximize(window);
  }
  gtk_window_set_default_size(window, width, height);
  if (!placed) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  std::lock_guard guard(mutex_);
  // has_position stays false for a centred window, whose place is not known until track takes it.
  current_ = WindowGeometry{0, 0, width, height, false, o.restore && o.restore->maximized};
  if (placed) {
    current_.x = o.restore->x;
    current_.y = o.restore->y;
    current_.has_position = true;
  }
}

void GtkWindowGeometry::track(GtkWidget* window) {
  if (window == nullptr || !gtk_widget_get_visible(window)) return;
  const bool maximized = gtk_window_is_maximized(GTK_WINDOW(window)) != FALSE;
  {
    std::lock_guard guard(mutex_);
    current_.maximized = maximized;
    const GdkWindowState state =
        gtk_widget_get_window(window) ? gdk_window_get_state(gtk_widget_get_window(window)) : GdkWindowState{};
    const bool normal =
        !maximized &&
        (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) == 0;
    if (normal) {
      gtk_window_get_size(GTK_WINDOW(window), &current_.width, &current_.height);
      gtk_window_get_position(GTK_WINDOW(window), &current_.x, &current_.y);
      current_.has_position = true;
    }
  }
  // Each change restarts the 400 ms wait, so the report follows the last change of a drag rather
  // than each step of it.
  if (settle_source_ != 0) g_source_remove(settle_source_);
  settle_source_ = g_timeout_add(geometry_settle_ms, on_settle_due, this);
}

gboolean GtkWindowGeometry::on_settle_due(gpointer data) {
  auto* self = static_cast<GtkWindowGeometry*>(data);
  self->settle_source_ = 0;
  self->flush();
  return G_SOURCE_REMOVE;
}

void GtkWindowGeometry::flush() {
  if (settle_source_ != 0) {
    g_source_remove(settle_source_);
    settle_source_ = 0;
  }
  WindowGeometry g;
  {
    std::lock_guard guard(mutex_);
    if (current_.width <= 0 || current_.height <= 0) return;
    // Nothing is reported without a size, or when nothing changed since the last report.
    if (settled_ && *settled_ == current_) return;
    settled_ = current_;
    g = current_;
  }
  // Called outside the lock, so on_settled_ may call current() without deadlocking on the
  // non-recursive mutex.
  if (on_settled_) on_settled_(g);
}

std::optional<WindowGeometry> GtkWindowGeometry::current() const {
  std::lock_guard guard(mutex_);
  if (current_.width <= 0) return std::nullopt;
  return current_;
}

}  // namespace vexlo::platform
