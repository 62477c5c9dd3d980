#include "platform/linux/gtk_page_recovery.h"

namespace vexlo::platform {

namespace {

// The pause before the page is loaded again after its process ended.
constexpr guint page_reload_pause_ms = 200;

}  // namespace

void GtkPageRecovery::attach(GtkWidget* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

void GtkPageRecovery::remember(const char* uri) { last_uri_ = uri; }

void GtkPageRecovery::page_ended(WebKitWebProcessTerminationReason reason) {
  // Ended by the view itself: nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto now = std::chrono::steady_clock::now();
  if (reloaded_at_ && now - *reloaded_at_ < page_reload_quiet) {
    page_absent_ = true;
    show_page_stopped();
  } else {
    load_page_again();
  }
}

std::string GtkPageRecovery::page_uri() const { return last_uri_.empty() ? options_.origin + "/" : last_uri_; }

// Loads the page again after a short pause, outside the view's own signal.
// The loop guard counts from here, so a process that ends while it starts
// counts as a page that ended again at once.
void GtkPageRecovery::load_page_again() {
  page_absent_ = false;
  reloaded_at_ = std::chrono::steady_clock::now();
  if (reload_source_ != 0) return;
  reload_source_ = g_timeout_add(page_reload_pause_ms, on_reload_due, this);
}

gboolean GtkPageRecovery::on_reload_due(gpointer data) {
  auto* self = static_cast<GtkPageRecovery*>(data);
  self->reload_source_ = 0;
  webkit_web_view_load_uri(self->view_, self->page_uri().c_str());
  return G_SOURCE_REMOVE;
}

// Nothing while a page is shown or on its way.
void GtkPageRecovery::bring_page_back() {
  if (page_stopped_ != nullptr) {
    gtk_window_present(GTK_WINDOW(page_stopped_));
    return;
  }
  if (page_absent_) load_page_again();
}

// A plain message over the window instead of a page that keeps ending:
// Close closes the window without its page, the other button loads the page
// once more.
void GtkPageRecovery::show_page_stopped() {
  if (page_stopped_ != nullptr) return;
  const PageStoppedText text = options_.page_stopped_text ? options_.page_stopped_text() : PageStoppedText{};
  page_stopped_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                         GTK_BUTTONS_NONE, "%s", text.headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(page_stopped_), "%s", text.body.c_str());
  gtk_window_set_title(GTK_WINDOW(page_stopped_), options_.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(page_stopped_), text.close.c_str(), GTK_RESPONSE_CLOSE, text.reload.c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(page_stopped_), GTK_RESPONSE_ACCEPT);
  GtkWidget* reload = gtk_dialog_get_widget_for_response(GTK_DIALOG(page_stopped_), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(reload), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect(page_stopped_, "destroy", G_CALLBACK(gtk_widget_destroyed), &page_stopped_);
  g_signal_connect(page_stopped_, "response", G_CALLBACK(on_page_stopped_answer), this);
  gtk_widget_show(page_stopped_);
}

// "Load again" loads the page; any other way out of the message (Close,
// Escape, its window's close) closes the window without its page.
void GtkPageRecovery::on_page_stopped_answer(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<GtkPageRecovery*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    self->load_page_again();
  } else if (self->options_.on_page_closed) {
    self->options_.on_page_closed();
  }
}

}  // namespace vexlo::platform
