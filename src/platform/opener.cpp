#include "platform/opener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace vexlo::platform {
namespace {

void reap_when_done(GDesktopAppInfo*, GPid pid, gpointer) {
  g_child_watch_add(
      pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
}

// Starts the desktop entry `app` for `uri` as this program's own child,
// reaped when it ends. Started the usual way, it would run under an
// intermediate process that ends at once, and come to this program (the
// subreaper of what it starts, orphans.h) to stay unreaped once it ended.
bool launch_as_own_child(GDesktopAppInfo* app, const std::string& uri, GError** error) {
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  return g_desktop_app_info_launch_uris_as_manager(
             app, &uris, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
             nullptr, reap_when_done, nullptr, error) != FALSE;
}

}  // namespace

std::expected<void, std::string> open_default_uri(const std::string& uri) {
  GError* error = nullptr;
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  GAppInfo* app = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  bool launched = false;
  if (app != nullptr && G_IS_DESKTOP_APP_INFO(app)) {
    launched = launch_as_own_child(G_DESKTOP_APP_INFO(app), uri, &error);
  } else {
    launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE;
  }
  if (app != nullptr) g_object_unref(app);
  if (launched) return {};
  std::string message = error != nullptr ? error->message : "no program opens " + uri;
  if (error != nullptr) g_error_free(error);
  return std::unexpected(message);
}

}  // namespace vexlo::platform
