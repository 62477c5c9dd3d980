/*
 * Hosts the app's page in a WebKitGTK web view inside a GTK window that has no native title bar;
 * the page is served from the app's own URI scheme and messages pass both ways. Impl holds the
 * window, the view and the shared state, and its static signal handlers get a raw pointer to it as
 * user data. Work from other threads reaches the main thread through run_on_main's locked queue,
 * drained from an idle source. post serialises a message on the calling thread and checks the page
 * it is meant for both when queuing and when delivering. Only URIs under options.origin may
 * navigate, send messages or receive them.
 */
#include "platform/linux/gtk_host.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/environment.h"
#include "platform/linux/gtk_page_recovery.h"
#include "platform/linux/gtk_window_geometry.h"
#include "platform/process/process_tree.h"
#include "platform/render_node.h"

namespace vexlo::platform {

namespace {

// Most queued tasks run per turn of the main loop.
constexpr int tasks_per_turn = 64;

// Colours are packed as 0xRRGGBBAA; e.g. 0xff000080 gives red 1.0, green and blue 0 and alpha
// 128/255, about 0.502.
GdkRGBA to_gdk(std::uint32_t rgba) {
  return GdkRGBA{static_cast<double>((rgba >> 24) & 0xff) / 255.0, static_cast<double>((rgba >> 16) & 0xff) / 255.0,
                 static_cast<double>((rgba >> 8) & 0xff) / 255.0, static_cast<double>(rgba & 0xff) / 255.0};
}

std::string css_colour(std::uint32_t rgba) {
  auto part = [&](int shift) { return std::to_string((rgba >> shift) & 0xff); };
  const double alpha = static_cast<double>(rgba & 0xff) / 255.0;
  // The alpha as a fraction with three digits, without the locale.
  const int milli = static_cast<int>(alpha * 1000.0 + 0.5);
  // The whole part and then three decimal digits; milli 502 gives "0.502", so 0xff000080 becomes
  // "rgba(255,0,0,0.502)".
  std::string a = std::to_string(milli / 1000) + "." + std::to_string(milli % 1000 / 100) +
                  std::to_string(milli % 100 / 10) + std::to_string(milli % 10);
  return "rgba(" + part(24) + "," + part(16) + "," + part(8) + "," + a + ")";
}

}  // namespace

// Everything the host keeps; every signal handler and the scheme handler receive a pointer to it.
struct GtkHost::Impl {
  GtkHostOptions options;
  Host& host;  // the one that keeps the events the page listens to
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkCssProvider* window_css = nullptr;

  // The FIFO of work for the main thread.
  std::mutex tasks_mutex;
  // Guarded by tasks_mutex together with drain_scheduled, which is true while an idle source is
  // pending; this way at most one drain source exists at a time.
  std::deque<std::function<void()>> tasks;
  bool drain_scheduled = false;

  // What the page last heard of the window's size and maximised state.
  int told_width = -1;
  // The -1 starting size cannot match a real size, so the first tell_size reports to the page.
  int told_height = -1;
  bool told_maximized = false;

  // The page brought back once its process ended; the window's geometry.
  GtkPageRecovery recovery{options};
  // Both members here take options in their initialisers, which works because options is declared
  // above them and members are built in declaration order.
  GtkWindowGeometry geometry{options.on_geometry};

  Impl(GtkHostOptions o, Host& h) : options(std::move(o)), host(h) {}

  bool is_own_uri(const char* uri) const {
    if (uri == nullptr) return false;
    const std::string_view u(uri);
    const std::string prefix = options.origin + "/";
    return u == options.origin || u.substr(0, prefix.size()) == prefix;
  }

  // Runs at most 64 tasks per call and returns G_SOURCE_CONTINUE after that, so a long queue is
  // spread over several turns of the loop, with other events in between.
  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (int i = 0; i < tasks_per_turn; ++i) {
      std::function<void()> task;
      {
        std::lock_guard guard(self->tasks_mutex);
        if (self->tasks.empty()) {
          // Cleared under the same lock that run_on_main takes, so a task queued right after this
          // finds no drain scheduled and schedules a new one.
          self->drain_scheduled = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->tasks.front());
        self->tasks.pop_front();
      }
      // Runs outside the lock, so a task may itself call run_on_main without deadlocking.
      task();
    }
    return G_SOURCE_CONTINUE;
  }

  // True when `text` may go to the page: the app's own page is shown and the text is UTF-8.
  bool deliverable(const std::string& text) const {
    // g_variant_new_string requires valid UTF-8, so invalid text is dropped here rather than
    // passed on.
    return view != nullptr && is_own_uri(webkit_web_view_get_uri(view)) &&
           g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
  }

  // Runs `body` in the page with `arguments` (a vardict): what comes from
  // outside is an argument of the function, never part of its text.
  void call_page(const char* body, GVariantBuilder& arguments) {
    // Sent without a callback, so what the page's function returns or throws is not seen here.
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  void deliver(const std::string& text) {
    if (!deliverable(text)) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "message", g_variant_new_string(text.c_str()));
    call_page("if (typeof window.__vexloReceive === 'function') window.__vexloReceive(message);", builder);
  }

  // Hands the page a reply whose value is a long text, the text as an
  // argument of its own: it is neither escaped into a message's text here
  // nor parsed out of it there. Main thread.
  void deliver_text_reply(std::int64_t id, bool ok, const std::string& text) {
    if (!deliverable(text)) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_int64(id));
    // c_str() stops at the first NUL; long_text_reply lets no text with a NUL reach this path.
    g_variant_builder_add(&builder, "{sv}", "value", g_variant_new_string(text.c_str()));
    // (A boolean cannot be an argument: the outcome is written in the body.)
    call_page(ok ? "if (typeof window.__vexloReceive === 'function') "
                   "window.__vexloReceive({ kind: 'reply', id: id, ok: true, value: value });"
                 : "if (typeof window.__vexloReceive === 'function') "
                   "window.__vexloReceive({ kind: 'reply', id: id, ok: false, value: value });",
              builder);
  }

  // Sends an event to the page if it listens to it. Main thread.
  void tell_page(std::string_view event, const json& payload) {
    // Events the page has not subscribed to through host are dropped without being serialised.
    if (!host.listens(event)) return;
    deliver(dump_json(json{{"kind", "event"}, {"event", event}, {"payload", payload}}));
  }

  void tell_size() {
    if (window == nullptr) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    const bool maximized = gtk_window_is_maximized(GTK_WINDOW(window)) != FALSE;
    // Configure events also arrive for moves, so the page hears of a change only when the width,
    // height or maximised state differ.
    if (width == told_width && height == told_height && maximized == told_maximized) return;
    told_width = width;
    told_height = height;
    told_maximized = maximized;
    tell_page(window_resized_event, json(nullptr));
  }

  void set_window_background(std::uint32_t rgba) {
    // Without a compositor GTK draws a solid frame as the resize edge; it
    // takes the background colour with a faint outline instead of the
    // theme's light border.
    const std::string colour = css_colour(rgba);
    const std::string css = "window.vexlo-main { background-color: " + colour +
                            "; }\nwindow.vexlo-main.solid-csd decoration { border: none; background-color: " + colour +
                            "; box-shadow: inset 0 0 0 1px rgba(255,255,255,0.08); }";
    // The provider's whole CSS is replaced, so each call overrides the previous colours; parse
    // errors are not collected.
    gtk_css_provider_load_from_data(window_css, css.c_str(), -1, nullptr);
  }

  // --- signal handlers -----------------------------------------------------

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only the app's own page is heard; frames cannot load (frame-src 'none'
    // and the navigation policy), so the sender is the top frame.
    if (self->view == nullptr || !self->is_own_uri(webkit_web_view_get_uri(self->view))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are passed on; jsc_value_to_string returns a new string, freed by
    // owned.
    if (value == nullptr || !jsc_value_is_string(value)) return;
    const std::unique_ptr<gchar, decltype(&g_free)> owned(jsc_value_to_string(value), g_free);
    if (owned == nullptr) return;
    if (self->options.on_message) self->options.on_message(owned.get());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<PageResponse> page;
    // A URI outside the origin, or no serve callback, leaves page empty and the request ends as
    // not found.
    if (self->is_own_uri(uri) && self->options.serve) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      page = self->options.serve(path != nullptr ? path : "/");
    }
    if (!page) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // g_bytes_new copies the body; the stream then holds the bytes and the response holds the
    // stream, so the local references can be dropped.
    const auto size = static_cast<gint64>(page->body.size());
    GBytes* bytes = g_bytes_new(page->body.data(), page->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", page->content_type.c_str());
    // Applied after Content-Type, so a header of the same name from page->headers replaces it.
    for (const auto& [name, value] : page->headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (type) {
      // Only navigations to the app's own URIs are allowed; anything else, including links out, is
      // ignored.
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        if (self->is_own_uri(webkit_uri_request_get_uri(req))) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // FALSE leaves response decisions to WebKit's default handling.
        return FALSE;
    }
    return FALSE;
  }

  // Returning null refuses every request for a new web view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    // The page draws its own menu; the native one only with developer tools.
    return static_cast<Impl*>(data)->options.developer_tools ? FALSE : TRUE;
  }

  // The host learns of the loss first, then the owner's callback runs, and only then is recovery
  // told the reason.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->host.page_gone();
    if (self->options.on_page_gone) self->options.on_page_gone();
    self->recovery.page_ended(reason);
  }

  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // Only own URIs are remembered, so recovery is never given a page from outside the origin.
    if (self->is_own_uri(uri)) self->recovery.remember(uri);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->geometry.flush();
    if (self->options.on_close_request) self->options.on_close_request();
    return TRUE;  // the close request decides; the window is never destroyed here
  }

  // Records the geometry and tells the page of size changes; FALSE lets GTK go on handling the
  // event.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->geometry.track(self->window);
    self->tell_size();
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->geometry.track(self->window);
    self->tell_size();
    return FALSE;
  }

  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
    // Connected to both focus-in and focus-out; the payload is true for focus gained and false for
    // focus lost.
    static_cast<Impl*>(data)->tell_page(window_focus_event, json(event->in != FALSE));
    return FALSE;
  }

  void show() {
    if (window == nullptr) return;
    gtk_widget_show(window);
    // Tracked right after showing, so the geometry reflects the window as shown.
    geometry.track(window);
  }

  void focus() {
    // Does nothing for a hidden window, which is why the reveal fallback calls show before focus.
    if (window == nullptr || !gtk_widget_get_visible(window)) return;
    gtk_window_present(GTK_WINDOW(window));
  }
};

// Picks the direct children still alive whose executable's name starts with "WebKit" and returns
// what kill_listed returns for them; the ppid check against this process skips any listed pid that
// now belongs to another parent.
std::size_t end_web_view_processes() {
  const int self = static_cast<int>(::getpid());
  std::vector<ProcessEntry> found;
  for (const int pid : own_children()) {
    const auto entry = read_process(pid);
    if (!entry || entry->ppid != self || !entry->alive) continue;
    std::error_code failed;
    // The error_code form does not throw; a child that has already gone makes the read fail and is
    // skipped.
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
    if (!failed && program.filename().string().starts_with("WebKit")) found.push_back(*entry);
  }
  return kill_listed(found, self);
}

std::expected<void, std::string> init_gtk() {
  // Called before GTK is initialised; gtk_disable_setlocale likewise takes effect only before
  // gtk_init_check.
  go_without_a_stray_session_bus();
  // The C locale stays as it is: nothing here depends on the user's locale.
  gtk_disable_setlocale();
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the display") +
                           (display != nullptr ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
  }
  return {};
}

// Impl receives this host as its Host, used for listens and page_gone.
GtkHost::GtkHost(GtkHostOptions options) : impl_(std::make_unique<Impl>(std::move(options), *this)) {}

GtkHost::~GtkHost() = default;

void GtkHost::set_message_handler(std::function<void(std::string_view text)> handler) {
  impl_->options.on_message = std::move(handler);
}

// Builds the web context, content manager, settings and view, then the window around the view,
// wiring every signal to Impl; the page starts loading while the window stays hidden.
std::expected<void, std::string> GtkHost::create_main_window() {
  Impl& s = *impl_;
  const auto& o = s.options;

  // The page's data stays in the app's own folders.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", o.webview_data_dir.c_str(), "base-cache-directory", o.webview_cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Requests on the app's scheme reach on_scheme_request; registering the scheme as secure and
  // CORS-enabled lets a page served on it count as a secure context and fetch from its own scheme.
  webkit_web_context_register_uri_scheme(context, o.scheme.c_str(), Impl::on_scheme_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, o.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, o.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detail "vexlo" matches the handler name registered next, so only messages sent to that
  // handler reach on_script_message.
  g_signal_connect(content, "script-message-received::vexlo", G_CALLBACK(Impl::on_script_message), &s);
  if (webkit_user_content_manager_register_script_message_handler(content, "vexlo") == FALSE) {
    return std::unexpected("the web view's message handler cannot be registered");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, o.developer_tools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // Without a GPU, WebKit composites the page through a software GL: the
  // first frame after the window is shown then comes seconds late and the
  // web process holds some 140 MiB more than when the page is painted
  // directly. With a GPU, WebKit's own choice stays.
  if (!gpu_render_node_available()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
  // The view now holds the settings, content manager and context, so these calls drop only the
  // local references.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  GdkRGBA bg = to_gdk(o.background_rgba);
  webkit_web_view_set_background_color(s.view, &bg);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(Impl::on_create), &s);
  g_signal_connect(s.view, "context-menu", G_CALLBACK(Impl::on_context_menu), &s);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_terminated), &s);
  g_signal_connect(s.view, "notify::uri", G_CALLBACK(Impl::on_uri_changed), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Recovery is attached before the window is configured, so it knows the window and view from the
  // start.
  s.recovery.attach(s.window, s.view);
  GtkWindow* window = GTK_WINDOW(s.window);
  gtk_window_set_title(window, o.title.c_str());
  gtk_widget_set_name(s.window, "main");
  gtk_style_context_add_class(gtk_widget_get_style_context(s.window), "vexlo-main");
  s.window_css = gtk_css_provider_new();
  // The provider applies to the whole screen, but its rules select only windows with the
  // vexlo-main class.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(s.window_css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  s.set_window_background(o.background_rgba);

  // No native title bar: an empty, zero-height title widget keeps the
  // client-side frame (its resize edges and, with a compositor, its shadow)
  // without drawing a bar. The page draws its own.
  GtkCssProvider* bar_css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(bar_css,
                                  ".vexlo-no-titlebar { min-height: 0; padding: 0; margin: 0; border: none; "
                                  "background: none; box-shadow: none; }",
                                  -1, nullptr);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkStyleContext* bar_style = gtk_widget_get_style_context(bar);
  gtk_style_context_add_class(bar_style, "vexlo-no-titlebar");
  gtk_style_context_add_provider(bar_style, GTK_STYLE_PROVIDER(bar_css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(bar_css);
  // A zero-height request keeps the empty title widget from taking any room.
  gtk_widget_set_size_request(bar, -1, 0);
  gtk_widget_show(bar);
  gtk_window_set_titlebar(window, bar);

  GdkGeometry hints{};
  hints.min_width = o.min_width;
  hints.min_height = o.min_height;
  // Only the minimum size is hinted; the window stays freely resizable above it.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  // Placed before the view is added and before any show.
  s.geometry.place(window, o);

  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  gtk_widget_show(GTK_WIDGET(s.view));
  g_signal_connect(s.window, "delete-event", G_CALLBACK(Impl::on_delete), &s);
  g_signal_connect(s.window, "configure-event", G_CALLBACK(Impl::on_configure), &s);
  g_signal_connect(s.window, "window-state-event", G_CALLBACK(Impl::on_window_state), &s);
  g_signal_connect(s.window, "focus-in-event", G_CALLBACK(Impl::on_focus_change), &s);
  g_signal_connect(s.window, "focus-out-event", G_CALLBACK(Impl::on_focus_change), &s);

  // Created hidden: the page or the reveal fallback shows it.
  webkit_web_view_load_uri(s.view, (o.origin + "/").c_str());
  // Success here means only that the window is built; a failure of the page to load is not
  // reported.
  return {};
}

// Does nothing for a launch meant to start hidden; otherwise, after `delay` seconds, a window the
// page has not shown is shown and focused. The Reveal box is freed by the destroy notify once the
// source is removed.
void GtkHost::schedule_reveal_fallback(std::chrono::seconds delay, bool started_hidden) {
  if (started_hidden) return;
  struct Reveal {
    Impl* impl;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        Impl* s = static_cast<Reveal*>(data)->impl;
        if (s->window != nullptr && !gtk_widget_get_visible(s->window)) {
          s->show();
          s->focus();
        }
        return G_SOURCE_REMOVE;
      },
      new Reveal{impl_.get()}, [](gpointer data) { delete static_cast<Reveal*>(data); });
}

// Blocks in the GTK main loop until that loop is quit.
void GtkHost::run() { gtk_main(); }

// Pumps the main loop without blocking and sleeps 2 ms when nothing is pending; done() is tested
// first, so a condition already met returns true at once, even with a zero timeout.
bool GtkHost::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
  }
  return true;
}

void* GtkHost::native_window() const { return impl_->window; }

void* GtkHost::native_view() const { return impl_->view; }

std::optional<WindowGeometry> GtkHost::geometry() const { return impl_->geometry.current(); }

// Callable from any thread; the lock covers the queue and the scheduling flag, so a task queued
// during a drain either runs in that drain or gets a new source.
void GtkHost::run_on_main(std::function<void()> task) {
  Impl& s = *impl_;
  std::lock_guard guard(s.tasks_mutex);
  s.tasks.push_back(std::move(task));
  if (!s.drain_scheduled) {
    s.drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, Impl::drain, &s, nullptr);
  }
}

namespace {

// Replies whose value is a text at least this long go to the page as text.
constexpr std::size_t long_text_bytes = 64 * 1024;

// The id, outcome and text of a reply whose value is a long text (without a
// NUL, which a text argument cannot carry).
std::optional<std::tuple<std::int64_t, bool, const std::string*>> long_text_reply(const json& message) {
  // Exactly four members are required, kind, id, ok and value; a reply with any other field goes
  // the normal way as one serialised message.
  if (!message.is_object() || message.size() != 4 || message.value("kind", "") != "reply") return std::nullopt;
  const auto id = message.find("id");
  const auto ok = message.find("ok");
  const auto value = message.find("value");
  if (id == message.end() || !id->is_number_integer() || ok == message.end() || !ok->is_boolean() ||
      value == message.end() || !value->is_string()) {
    return std::nullopt;
  }
  const auto& text = value->get_ref<const std::string&>();
  // Texts under 65,536 bytes, or with a NUL, also go the normal way.
  if (text.size() < long_text_bytes || text.find('\0') != std::string::npos) return std::nullopt;
  // The pointer refers into message and is valid only while message lives; post copies the text
  // before returning.
  return std::tuple{id->get<std::int64_t>(), ok->get<bool>(), &text};
}

}  // namespace

void GtkHost::post_message(const json& message) { post(message, std::nullopt); }

void GtkHost::post_for_page(const json& message, std::uint64_t page) { post(message, page); }

void GtkHost::post(const json& message, std::optional<std::uint64_t> for_page) {
  // Checked again as it is delivered: the page may have gone meanwhile.
  const auto current = [this, for_page] { return !for_page || *for_page == page(); };
  // A message for a page that has already gone is dropped before any serialising.
  if (!current()) return;
  if (const auto reply = long_text_reply(message)) {
    const auto [id, ok, text] = *reply;
    // The text is copied into the closure, so the caller's message may go away before the task
    // runs.
    run_on_main([this, current, id, ok, text = *text] {
      if (current()) impl_->deliver_text_reply(id, ok, text);
    });
    return;
  }
  // Serialised on the calling thread; the main thread only delivers the text.
  run_on_main([this, current, text = dump_message(message)] {
    if (current()) impl_->deliver(text);
  });
}

void GtkHost::bring_page_back() { impl_->recovery.bring_page_back(); }

// Returns null json for commands carried out, a boolean for window_is_maximized and nullopt for
// any name it does not handle.
std::optional<json> GtkHost::window_command(const WindowOp& op) {
  namespace hc = host_command;
  Impl& s = *impl_;
  const std::string_view name = op.name;
  GtkWindow* window = s.window != nullptr ? GTK_WINDOW(s.window) : nullptr;
  const json done = nullptr;
  // The view's colour is what the view paints behind the page; the window's colour goes into the
  // window's CSS.
  if (name == hc::webview_set_background_color || name == hc::window_set_background_color) {
    if (name == hc::webview_set_background_color) {
      if (s.view != nullptr) {
        GdkRGBA c = to_gdk(op.colour);
        webkit_web_view_set_background_color(s.view, &c);
      }
    } else {
      s.set_window_background(op.colour);
    }
    return done;
  }
  if (name == hc::window_is_maximized) return json(window != nullptr && gtk_window_is_maximized(window));
  if (name == hc::window_close) {
    // gtk_window_close emits delete-event as a user close does, so on_delete runs and the window
    // is not destroyed here.
    if (window != nullptr) gtk_window_close(window);
    return done;
  }
  if (name == hc::window_minimize) {
    if (window != nullptr) gtk_window_iconify(window);
    return done;
  }
  if (name == hc::window_set_focus) {
    s.focus();
    return done;
  }
  if (name == hc::window_show) {
    s.show();
    return done;
  }
  if (name == hc::window_toggle_maximize) {
    if (window != nullptr) {
      // Toggles by the current state: a maximised window is restored and any other window is
      // maximised.
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    }
    return done;
  }
  return std::nullopt;
}

}  // namespace vexlo::platform
