// Starts a program and watches its window on the X display, for
// page_bench.py. Prints, in milliseconds since the program was started:
//   pid P          the program's process (first line; it runs in a session
//                  of its own, its output to /dev/null and its errors to
//                  this one's, and is left running)
//   mapped MS      the window named TITLE became viewable
//   drawn MS       the window first showed at least MIN distinct colours
// then ends. With --trace every change of the colour count goes to standard
// error ("MS COLOURS"), to tell the screens of a start apart.
//
//   window_watch [--trace] <title> <min colours> <timeout s> <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at the window.
constexpr auto poll_interval = std::chrono::milliseconds(4);

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The viewable window named `title` under `window`, or 0. (A program may
// have other windows of that name, such as an unmapped one of its tray.)
Window find_viewable(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes attributes{};
    if (same && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = find_viewable(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

// Distinct pixel values of the window's image, counted up to `enough`.
int colours(Display* display, Window window, int width, int height, int enough, std::vector<unsigned char>& seen) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::fill(seen.begin(), seen.end(), 0);
  int count = 0;
  for (int y = 0; y < height && count < enough; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y) & 0xffffffUL;
      unsigned char& byte = seen[pixel >> 3];
      const auto bit = static_cast<unsigned char>(1U << (pixel & 7U));
      if ((byte & bit) == 0) {
        byte = static_cast<unsigned char>(byte | bit);
        ++count;
      }
    }
  }
  XDestroyImage(image);
  return count;
}

long long since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool trace = false;
  if (argc > 1 && std::strcmp(argv[1], "--trace") == 0) {
    trace = true;
    ++first;
  }
  if (argc - first < 4) {
    std::fprintf(stderr, "usage: window_watch [--trace] <title> <min colours> <timeout s> <program> [args...]\n");
    return 2;
  }
  const char* title = argv[first];
  const int enough = std::atoi(argv[first + 1]);
  const auto timeout = std::chrono::seconds(std::atoi(argv[first + 2]));
  // A busy server may refuse a connection for a moment.
  Display* display = XOpenDisplay(nullptr);
  for (int i = 0; i < 100 && display == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) {
    std::fprintf(stderr, "window_watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);

  // A window of the same name left by an earlier run must be gone first.
  for (int i = 0; i < 1000 && find_viewable(display, DefaultRootWindow(display), title) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The program's own output stays out of the figures (and its stdout
    // does not hold the reader of this one's).
    if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
    setsid();
    execvp(argv[first + 3], argv + first + 3);
    _exit(127);
  }
  std::printf("pid %d\n", static_cast<int>(pid));
  std::fflush(stdout);

  std::vector<unsigned char> seen(1U << 21);
  Window window = 0;
  bool mapped = false;
  int last = -1;
  while (Clock::now() - start < timeout) {
    if (window == 0) window = find_viewable(display, DefaultRootWindow(display), title);
    XWindowAttributes attributes{};
    if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      if (!mapped) {
        mapped = true;
        std::printf("mapped %lld\n", since(start));
        std::fflush(stdout);
      }
      const int count = colours(display, window, attributes.width, attributes.height, trace ? 1 << 24 : enough, seen);
      if (trace && count != last) std::fprintf(stderr, "%lld %d\n", since(start), count);
      last = count;
      if (count >= enough) {
        std::printf("drawn %lld\n", since(start));
        std::fflush(stdout);
        return 0;
      }
    }
    std::this_thread::sleep_for(poll_interval);
  }
  std::printf("timeout %lld\n", since(start));
  return 3;
}
