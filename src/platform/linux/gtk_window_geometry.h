#pragma once
// The geometry of GtkHost's window "main" as it is kept for the next start:
// placed at the start from the one kept, tracked as the window moves and
// changes size or state, and reported once it has stayed still for a
// moment. Tracked on the main thread, read from any thread.
#include <gtk/gtk.h>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/gtk_host.h"
#include "platform/window_geometry.h"

namespace vexlo::platform {

class GtkWindowGeometry {
 public:
  // `on_settled` hears the geometry each time it settled on a new one.
  explicit GtkWindowGeometry(std::function<void(const WindowGeometry&)> on_settled)
      : on_settled_(std::move(on_settled)) {}
  GtkWindowGeometry(const GtkWindowGeometry&) = delete;
  GtkWindowGeometry& operator=(const GtkWindowGeometry&) = delete;

  // Sizes `window` (not yet shown) as `options` ask, at least its minimum:
  // the kept geometry (`restore`) where there is one, its position only
  // where that lies on a monitor, else centred. Main thread.
  void place(GtkWindow* window, const GtkHostOptions& options);
  // Takes the geometry of `window` while it is shown, and reports it once it
  // has stayed still. Size and position are those of the normal window; a
  // maximized or minimized window keeps the last normal ones. Main thread.
  void track(GtkWidget* window);
  // Reports at once a geometry that has not settled yet. Main thread.
  void flush();
  // The geometry last taken; nullopt while there is no size. Any thread.
  std::optional<WindowGeometry> current() const;

 private:
  static gboolean on_settle_due(gpointer data);

  std::function<void(const WindowGeometry&)> on_settled_;
  mutable std::mutex mutex_;
  std::optional<WindowGeometry> settled_;
  WindowGeometry current_;
  guint settle_source_ = 0;  // main thread
};

}  // namespace vexlo::platform
