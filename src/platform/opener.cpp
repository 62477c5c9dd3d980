#include "platform/opener.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "platform/desktop_entry.h"
#include "platform/process/keeper.h"
#include "platform/process/reaper_protocol.h"

namespace vexlo::platform {
namespace {

void reap_when_done(GDesktopAppInfo*, GPid pid, gpointer) {
  g_child_watch_add(
      pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
}

// What the keeper becomes, made before the fork: vexlo-reaper beside this
// program, told the opened program's id (written in by the keeper).
struct KeeperStart {
  std::string program;
  char id[16] = {};
  char* argv[4] = {};
};

// Writes `pid` into `out` in decimal; only calls safe after a fork.
void write_id(pid_t pid, char (&out)[16]) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 15);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

// Run in the child before it becomes the opened program: the child stays
// behind as its keeper, the subreaper of everything the program leaves
// running (a daemon it starts, a browser's own helpers), and the program
// runs in a child of the keeper. This program takes in the orphans of its
// commands' trees and ends them (orphans.h); what the user's browser or
// editor starts is not of those, so it never comes here. The keeper
// becomes vexlo-reaper (keeper.h), which reaps until nothing of the program
// is left, then ends with the program's code: a copy of this program would
// hold its memory, and catch the termination signals with handlers that
// write to nothing, for as long as the browser runs. Only calls safe after
// a fork of a threaded program.
void keep_orphans_apart(gpointer data) {
  auto* start = static_cast<KeeperStart*>(data);
  // Every signal at its default and none blocked, on every way the program
  // runs from here, as a command's are: what this program ignores for its
  // own writes (GLib's spawn gives back SIGPIPE, not SIGXFSZ), what it was
  // started with ignored (SIGQUIT in a job its shell ran in the background,
  // SIGHUP under nohup), which would pass through exec, and what its thread
  // blocks for its own handling.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;  // the program runs here, as before
  const pid_t program = ::fork();
  if (program <= 0) return;  // the program runs here (in the child, or here where there is none)
  // No descriptor of the launch stays open here (the launcher's report of
  // a failed start among them, which it reads until every copy is closed).
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  }
  if (!start->program.empty()) {
    write_id(program, start->id);
    ::execv(start->argv[0], start->argv);
  }
  // Without the keeper's program, the keeper stays this copy.
  keep_until_all_ended(program);
}

// Starts the desktop entry `app` for `uri` as this program's own child (its
// keeper, above), reaped when it ends. Started the usual way, it would run
// under an intermediate process that ends at once, and come to this program
// (the subreaper of what it starts, orphans.h) to stay unreaped once it
// ended.
bool launch_as_own_child(GDesktopAppInfo* app, const std::string& uri, GError** error) {
  KeeperStart start;
  if (auto self = current_program_path()) {
    const std::filesystem::path keeper = self->parent_path() / reaper_program;
    if (::access(keeper.c_str(), X_OK) == 0) start.program = keeper.string();
  }
  start.argv[0] = start.program.data();
  start.argv[1] = const_cast<char*>(keeper_argument);
  start.argv[2] = start.id;
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  return g_desktop_app_info_launch_uris_as_manager(
             app, &uris, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
             keep_orphans_apart, &start, reap_when_done, nullptr, error) != FALSE;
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
