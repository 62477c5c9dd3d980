// Stand-ins for the rest of a desktop, for the tests of the real app:
//
//   vexlo-desktop-fixture watcher
//     Owns org.kde.StatusNotifierWatcher on the session bus, as a panel
//     does, and prints "ready", then "item <bus name> <object path>" for each
//     tray icon that registers. Ends when its standard input closes.
//   vexlo-desktop-fixture session [--register-delay MS] [--end-on-register] [--silent]
//     Owns org.gnome.SessionManager on the session bus, as a desktop
//     session's manager does, and prints "ready", then "registered <app id>
//     <startup id>" for each client that registers and "answered <ok>" for
//     each EndSessionResponse. A line "end <app id>" on its standard input
//     ends the session for the last client that registered as that app:
//     QueryEndSession, then EndSession; "stop <app id>" sends it Stop. Ends
//     when its standard input closes. The options: answer a registration only
//     after MS ms, end the session right after answering one, never answer an
//     EndSessionResponse.
//   vexlo-desktop-fixture grab <X key code> <modifier mask>
//     Holds a passive grab of that key on the root window of $DISPLAY (as
//     another program's hot key), prints "grabbed" or "refused", and keeps it
//     until its standard input closes.
//   vexlo-desktop-fixture latency <window id> <count>
//     For the benchmark: presses Ctrl+Shift+K (XTest) while the window is
//     hidden and prints the milliseconds until it is mapped and active, then
//     presses it again and waits for the window to be hidden; <count> times.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/fake_session_manager.h"
#include "support/xvfb.h"

namespace {

constexpr char watcher_xml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

GMainLoop* loop = nullptr;
GVariantBuilder* items = nullptr;

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An item names its object path (on the caller's connection) or its bus
    // name (with the standard path).
    const std::string name = service[0] == '/' ? sender : service;
    const std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
    std::printf("item %s %s\n", name.c_str(), path.c_str());
    std::fflush(stdout);
    g_variant_builder_add(items, "s", (name + path).c_str());
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", (name + path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder copy;
  g_variant_builder_init(&copy, G_VARIANT_TYPE("as"));
  return g_variant_builder_end(&copy);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
  auto* node = static_cast<GDBusNodeInfo*>(data);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::printf("name lost\n");
  std::fflush(stdout);
  g_main_loop_quit(loop);
}

// Ends the main loop when standard input closes.
void quit_at_end_of_input() {
  std::thread([] {
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    g_main_loop_quit(loop);
  }).detach();
}

int watcher() {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  items = g_variant_builder_new(G_VARIANT_TYPE("as"));
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_name_lost, node, nullptr);
  quit_at_end_of_input();
  g_main_loop_run(loop);
  return 0;
}

int session(vexlo::test::FakeSessionManager::Behaviour behaviour) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  auto say = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  vexlo::test::FakeSessionManager manager(
      bus,
      {[&] { say("ready"); },
       [&](const std::string& app, const std::string& startup) { say("registered " + app + " " + startup); },
       [&](bool ok) { say(ok ? "answered true" : "answered false"); }},
      behaviour);
  loop = g_main_loop_new(nullptr, FALSE);
  struct Ending {
    vexlo::test::FakeSessionManager* manager;
    std::string app;
    bool stop;
  };
  std::thread([&manager] {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      std::string text(line);
      const bool stop = text.rfind("stop ", 0) == 0;
      if (text.rfind("end ", 0) != 0 && !stop) continue;
      const std::size_t from = stop ? 5 : 4;
      // Handed over to the main loop, where the manager lives.
      g_main_context_invoke(
          nullptr,
          [](gpointer data) {
            auto* ending = static_cast<Ending*>(data);
            if (ending->stop) {
              ending->manager->tell(ending->app, "Stop");
            } else {
              for (const char* member : {"QueryEndSession", "EndSession"}) {
                ending->manager->tell(ending->app, member, g_variant_new("(u)", 0u));
              }
            }
            delete ending;
            return G_SOURCE_REMOVE;
          },
          new Ending{&manager, text.substr(from, text.find_last_not_of("\n") + 1 - from), stop});
    }
    g_main_loop_quit(loop);
  }).detach();
  g_main_loop_run(loop);
  return 0;
}

int grab(int keycode, unsigned modifiers) {
  vexlo::test::HeldKey key(keycode, modifiers);
  std::printf(key.ok() ? "grabbed\n" : "refused\n");
  std::fflush(stdout);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

// Presses and releases Ctrl+Shift+K as a keyboard would.
void press_quick_ask(Display* display) {
  const KeyCode keys[] = {XKeysymToKeycode(display, XK_Control_L), XKeysymToKeycode(display, XK_Shift_L),
                          XKeysymToKeycode(display, XK_k)};
  for (KeyCode key : keys) XTestFakeKeyEvent(display, key, True, CurrentTime);
  for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(display, keys[i], False, CurrentTime);
  XFlush(display);
}

Window active_window(Display* display, Atom active) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (count == 1) found = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return found;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

int latency(Window window, int count) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSelectInput(display, window, StructureNotifyMask);
  // False when nothing happened for ten seconds.
  auto wait_until = [&](auto done) {
    while (!done()) {
      if (XPending(display) == 0) {
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        if (poll(&p, 1, 10'000) <= 0) return false;
      }
      XEvent event;
      XNextEvent(display, &event);
    }
    return true;
  };
  for (int i = 0; i < count; ++i) {
    const auto pressed = std::chrono::steady_clock::now();
    press_quick_ask(display);
    if (!wait_until([&] { return viewable(display, window) && active_window(display, active) == window; })) {
      std::fprintf(stderr, "press %d: the window did not come (viewable %d, active %lx)\n", i,
                   viewable(display, window), active_window(display, active));
      return 1;
    }
    const std::chrono::duration<double, std::milli> shown = std::chrono::steady_clock::now() - pressed;
    std::printf("%.3f\n", shown.count());
    std::fflush(stdout);
    press_quick_ask(display);
    if (!wait_until([&] { return !viewable(display, window); })) {
      std::fprintf(stderr, "press %d: the window did not go\n", i);
      return 1;
    }
    // As a person would, not within the same millisecond: the window
    // manager may still hold the keyboard while it moves the focus.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "watcher") == 0) return watcher();
  if (argc >= 2 && std::strcmp(argv[1], "session") == 0) {
    vexlo::test::FakeSessionManager::Behaviour behaviour;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--register-delay") == 0 && i + 1 < argc) {
        behaviour.register_delay_ms = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      } else if (std::strcmp(argv[i], "--end-on-register") == 0) {
        behaviour.end_on_register = true;
      } else if (std::strcmp(argv[i], "--silent") == 0) {
        behaviour.silent = true;
      } else {
        return 2;
      }
    }
    return session(behaviour);
  }
  if (argc == 4 && std::strcmp(argv[1], "grab") == 0) {
    return grab(std::stoi(argv[2]), static_cast<unsigned>(std::stoul(argv[3])));
  }
  if (argc == 4 && std::strcmp(argv[1], "latency") == 0) {
    return latency(static_cast<Window>(std::stoul(argv[2], nullptr, 0)), std::stoi(argv[3]));
  }
  std::fprintf(stderr,
               "usage: vexlo-desktop-fixture watcher | session | grab <key code> <modifier mask> | latency <window> "
               "<count>\n");
  return 2;
}
