#pragma once
// The program as a client of the desktop session's manager
// (org.gnome.SessionManager on the session bus, as GNOME, MATE, Cinnamon and
// Budgie offer it), so that the end of the session reaches it: the manager
// asks whether the session may end (it may), then tells it to end, and waits
// for the program's answer before it goes on. Needs GIO.
#include <functional>
#include <memory>
#include <string>

namespace vexlo::platform {

struct SessionEndHandlers {
  // The session ends: the program saves what it must and ends, then calls
  // SessionManagerClient::ready_to_end. Event-loop thread.
  std::function<void()> ending;
  // The manager wants the program gone now. Event-loop thread.
  std::function<void()> stop;
};

class SessionManagerClient {
 public:
  virtual ~SessionManagerClient() = default;
  // Tells a manager that asked the program to end that it is done; called as
  // the program ends, for any reason (nothing is sent when no end was asked).
  // Waits only until the answer has left, never for the manager's reply.
  // Any thread.
  virtual void ready_to_end() = 0;
};

// Registers with the session's manager as `app_id` (the desktop entry's
// name) whenever one is on the session bus, now or later; null without a
// session bus. A slow manager is waited for, a refusal asked again; the
// manager's signals are heard from before the registration is asked, so
// none sent right after its answer is missed. Only the manager's own signals
// are heard. The
// launch's DESKTOP_AUTOSTART_ID is taken (and no longer passed on to child
// processes). Event-loop thread, once the display is open.
std::unique_ptr<SessionManagerClient> watch_session_manager(std::string app_id, SessionEndHandlers handlers);

}  // namespace vexlo::platform
