#pragma once
// The way back for the page of GtkHost once its process ended (it crashed,
// ran out of memory, or was killed with the program): the page is loaded
// again where it last was, after a short pause, unless it was loaded again
// less than page_reload_quiet before; then it stays ended under a message
// that offers to load it once more, or to close the window without it.
// Main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/linux/gtk_host.h"

namespace vexlo::platform {

class GtkPageRecovery {
 public:
  // The title and origin, the message's texts and what its close does are
  // taken from `options`, which outlive this.
  explicit GtkPageRecovery(const GtkHostOptions& options) : options_(options) {}
  GtkPageRecovery(const GtkPageRecovery&) = delete;
  GtkPageRecovery& operator=(const GtkPageRecovery&) = delete;

  // The window the message belongs to and the view the page is loaded in,
  // once they exist.
  void attach(GtkWidget* window, WebKitWebView* view);
  // The page is at `uri`, an address of the app's own: where it is loaded
  // again (the view forgets its address when its process ends).
  void remember(const char* uri);
  // The page's process ended for `reason`: nothing is brought back when the
  // view ended it itself.
  void page_ended(WebKitWebProcessTerminationReason reason);
  // Shows the message again while it is up, else loads the page again when
  // its process ended and it was not loaded again.
  void bring_page_back();

 private:
  // The page's address as it last was (the page keeps its place in it), or
  // its start.
  std::string page_uri() const;
  void load_page_again();
  static gboolean on_reload_due(gpointer data);
  void show_page_stopped();
  static void on_page_stopped_answer(GtkDialog* dialog, gint response, gpointer data);

  const GtkHostOptions& options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // When the page was last loaded again after it ended (or asked to be), a
  // reload waiting for its moment, whether the page is absent (ended, and
  // neither loaded again nor about to be), and the message shown when it
  // ended again too soon.
  std::optional<std::chrono::steady_clock::time_point> reloaded_at_;
  guint reload_source_ = 0;
  bool page_absent_ = false;
  std::string last_uri_;
  GtkWidget* page_stopped_ = nullptr;
};

}  // namespace vexlo::platform
