#include "platform/opener.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vexlo::platform {
namespace {

void reap_when_done(GDesktopAppInfo*, GPid pid, gpointer) {
  g_child_watch_add(
      pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
}

// Run in the child before it becomes the opened program: the child stays
// behind as its keeper, the subreaper of everything the program leaves
// running (a daemon it starts, a browser's own helpers), and the program
// runs in a child of the keeper. This program takes in the orphans of its
// commands' trees and ends them (orphans.h); what the user's browser or
// editor starts is not of those, so it never comes here. The keeper reaps
// until nothing of the program is left, then ends with the program's code.
// Only calls safe after a fork of a threaded program.
void keep_orphans_apart(gpointer /*unused*/) {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;  // the program runs here, as before
  const pid_t program = ::fork();
  if (program <= 0) return;  // the program (or, without a fork, the program here)
  // No descriptor of the launch stays open here (the launcher's report of
  // a failed start among them, which it reads until every copy is closed).
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  }
  int code = 0;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ended == program) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::_exit(code);
}

// Starts the desktop entry `app` for `uri` as this program's own child (its
// keeper, above), reaped when it ends. Started the usual way, it would run
// under an intermediate process that ends at once, and come to this program
// (the subreaper of what it starts, orphans.h) to stay unreaped once it
// ended.
bool launch_as_own_child(GDesktopAppInfo* app, const std::string& uri, GError** error) {
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  return g_desktop_app_info_launch_uris_as_manager(
             app, &uris, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
             keep_orphans_apart, nullptr, reap_when_done, nullptr, error) != FALSE;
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
