/*
 * Either reuses a non-empty DISPLAY, or spawns Xvfb to write its display number to descriptor 9.
 * It reads that number up to a newline, sets DISPLAY for the object's lifetime and holds one
 * connection open. The destructor undoes this in reverse order. HeldKey opens its own connection
 * and grabs a key on the root window, learning of refusal through a temporary X error handler.
 */
#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vexlo::test {

namespace {
constexpr int display_fd = 9;           // where Xvfb writes its display number
constexpr int start_limit_ms = 30'000;  // generous on a loaded machine
}  // namespace

VirtualDisplay::VirtualDisplay() {
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    ok_ = true;
    return;
  }
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of Xvfb. The exception is the dup2 copy at display_fd,
  // since dup2 clears that flag on the new descriptor.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    problem_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], display_fd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -terminate: the server also ends when its last client goes, so a test
  // that is killed leaves no server behind.
  std::vector<std::string> args{"Xvfb",      "-displayfd", std::to_string(display_fd),
                                "-screen",   "0",          "1280x800x24",
                                "-nolisten", "tcp",        "-terminate"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    problem_ = "Xvfb cannot be started";
    return;
  }
  pid_ = pid;
  std::string number;
  // Reads one byte at a time until a newline, end of file, an error or 30 s of silence. The bytes
  // '1', '2', '\n' give "12", and DISPLAY becomes ":12".
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, start_limit_ms) <= 0) break;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty()) {
    problem_ = "Xvfb reported no display";
    return;
  }
  display_ = std::make_unique<ScopedEnv>("DISPLAY", ":" + number);
  keep_alive_ = XOpenDisplay(nullptr);
  ok_ = true;
}

VirtualDisplay::~VirtualDisplay() {
  // The connection is closed before SIGTERM. waitpid then reaps the server so no zombie is left.
  if (keep_alive_ != nullptr) XCloseDisplay(static_cast<Display*>(keep_alive_));
  display_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

namespace {
// This is a global because an Xlib error handler gets no user data. It is reset before each grab.
bool grab_refused = false;
int note_refusal(Display*, XErrorEvent*) {
  grab_refused = true;
  return 0;
}
}  // namespace

HeldKey::HeldKey(int keycode, unsigned modifiers) {
  Display* display = XOpenDisplay(nullptr);
  display_ = display;
  if (display == nullptr) return;
  grab_refused = false;
  auto* previous = XSetErrorHandler(note_refusal);
  // The key is grabbed with no lock modifier, Caps Lock, Mod2 (Num Lock per the header) and both,
  // because a passive grab matches the modifier state exactly.
  for (unsigned extra : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                         static_cast<unsigned>(LockMask | Mod2Mask)}) {
    XGrabKey(display, keycode, modifiers | extra, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  }
  // XSync makes the server process the grabs now, so any refusal reaches note_refusal before the
  // previous handler is restored.
  XSync(display, False);
  XSetErrorHandler(previous);
  ok_ = !grab_refused;
}

HeldKey::~HeldKey() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace vexlo::test
