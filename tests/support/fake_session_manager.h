#pragma once
// A stand-in for the desktop session's manager (org.gnome.SessionManager):
// it takes the manager's name on a bus connection, gives every client that
// registers an object of its own, records the clients' answers, and sends a
// client the manager's signals. Runs on the main context of the thread that
// makes it.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

class FakeSessionManager {
 public:
  struct Events {
    std::function<void()> named;  // the manager's name is had
    std::function<void(const std::string& app_id, const std::string& startup_id)> registered;
    std::function<void(bool ok)> answered;  // a client's EndSessionResponse
  };

  // How the manager behaves: it answers a registration only after
  // `register_delay_ms`, ends the session of a client right after answering
  // its registration (QueryEndSession, then EndSession), or never answers an
  // EndSessionResponse. It may refuse the first `refused_registrations`
  // registrations with an error.
  struct Behaviour {
    unsigned register_delay_ms = 0;
    int refused_registrations = 0;
    bool end_on_register = false;
    bool silent = false;
  };

  FakeSessionManager(GDBusConnection* bus, Events events);
  FakeSessionManager(GDBusConnection* bus, Events events, Behaviour behaviour);
  ~FakeSessionManager();
  FakeSessionManager(const FakeSessionManager&) = delete;
  FakeSessionManager& operator=(const FakeSessionManager&) = delete;

  // Sends a client signal (QueryEndSession, EndSession, Stop, ...) to the
  // last client that registered as `app_id`; false when none did.
  bool tell(const std::string& app_id, const char* member, GVariant* parameters = nullptr);
  // A call to that client and its answer, then everything that came before
  // the answer handled: what the client sent before it has been heard.
  void round_trip(const std::string& app_id);

 private:
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

  GDBusConnection* bus_;
  Events events_;
  Behaviour behaviour_;
  GDBusNodeInfo* node_;
  guint owner_ = 0;
  std::vector<guint> objects_;
  int clients_ = 0;
  // By app id, the last client that registered: its bus name and object path.
  std::map<std::string, std::pair<std::string, std::string>> last_;
};

}  // namespace vexlo::test
