#include "platform/linux/session_manager_client.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::platform {

namespace {

constexpr char manager_name[] = "org.gnome.SessionManager";
constexpr char manager_path[] = "/org/gnome/SessionManager";
constexpr char client_interface[] = "org.gnome.SessionManager.ClientPrivate";
// A registration the manager refused is asked again after this pause (as
// long as the manager is there); one it has not answered yet is waited for.
constexpr guint register_retry_ms = 2'000;
// Signals kept while the registration is not answered yet.
constexpr std::size_t max_early_signals = 8;

class GnomeSessionClient final : public SessionManagerClient {
 public:
  GnomeSessionClient(GDBusConnection* bus, std::string app_id, std::string startup_id, SessionEndHandlers handlers)
      : bus_(bus), app_id_(std::move(app_id)), startup_id_(std::move(startup_id)), handlers_(std::move(handlers)) {
    watch_ = g_bus_watch_name_on_connection(bus_, manager_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared, on_vanished,
                                            this, nullptr);
  }

  ~GnomeSessionClient() override {
    g_bus_unwatch_name(watch_);
    forget();
    g_object_unref(bus_);
  }

  GnomeSessionClient(const GnomeSessionClient&) = delete;
  GnomeSessionClient& operator=(const GnomeSessionClient&) = delete;

  void ready_to_end() override {
    std::string owner;
    std::string path;
    {
      std::lock_guard guard(mutex_);
      if (!ending_ || answered_ || path_.empty()) return;
      answered_ = true;
      owner = owner_;
      path = path_;
    }
    // The program's end needs only that the answer has left before it ends.
    send_end_session_response(owner, path);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  // A manager took the name: the program hears signals of that one process,
  // then registers with it (heard first, so that nothing it sends right
  // after its answer is missed).
  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<GnomeSessionClient*>(data);
    self->forget();
    {
      std::lock_guard guard(self->mutex_);
      self->owner_ = owner;
    }
    self->subscription_ =
        g_dbus_connection_signal_subscribe(self->bus_, owner, client_interface, nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
    self->register_client();
  }

  void register_client() {
    std::string owner;
    {
      std::lock_guard guard(mutex_);
      owner = owner_;
    }
    registering_ = g_cancellable_new();
    // No time limit: a slow manager is waited for; one that goes cancels it.
    g_dbus_connection_call(bus_, owner.c_str(), manager_path, manager_name, "RegisterClient",
                           g_variant_new("(ss)", app_id_.c_str(), startup_id_.c_str()), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, registering_, on_registered, this);
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<GnomeSessionClient*>(data)->forget();
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      // Cancelled: the client may be gone. Refused: asked again after a pause.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) {
        auto* self = static_cast<GnomeSessionClient*>(data);
        g_clear_object(&self->registering_);
        self->retry_ = g_timeout_add(register_retry_ms, on_retry, self);
      }
      return;
    }
    auto* self = static_cast<GnomeSessionClient*>(data);
    g_clear_object(&self->registering_);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::vector<std::pair<std::string, std::string>> early;
    {
      std::lock_guard guard(self->mutex_);
      self->path_ = path;
      early = std::exchange(self->early_, {});
    }
    // Signals to this client that came before its answer are heard now.
    for (const auto& [member, object] : early) {
      if (object == path) self->hear(member);
    }
    g_variant_unref(reply);
  }

  static gboolean on_retry(gpointer data) {
    auto* self = static_cast<GnomeSessionClient*>(data);
    self->retry_ = 0;
    self->register_client();
    return G_SOURCE_REMOVE;
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member, GVariant*,
                        gpointer data) {
    auto* self = static_cast<GnomeSessionClient*>(data);
    {
      std::lock_guard guard(self->mutex_);
      if (self->path_.empty()) {
        // Not registered yet: the object is not known to be this client's
        // until the answer names it.
        if (self->early_.size() < max_early_signals) self->early_.emplace_back(member, path);
        return;
      }
      if (self->path_ != path) return;
    }
    self->hear(member);
  }

  void hear(const std::string& member) {
    if (member == "QueryEndSession") {
      // Nothing holds the session: it may end.
      answer_now();
    } else if (member == "EndSession") {
      {
        std::lock_guard guard(mutex_);
        ending_ = true;
      }
      if (handlers_.ending) handlers_.ending();
    } else if (member == "Stop") {
      if (handlers_.stop) handlers_.stop();
    }
  }

  // The answer to the question whether the session may end; it is not waited for.
  void answer_now() {
    std::string owner;
    std::string path;
    {
      std::lock_guard guard(mutex_);
      owner = owner_;
      path = path_;
    }
    send_end_session_response(owner, path);
  }

  // Tells the manager at `owner` that the client `path` lets the session
  // end. Sent without a reply asked for (no callback), so nothing waits for
  // the manager.
  void send_end_session_response(const std::string& owner, const std::string& path) {
    g_dbus_connection_call(bus_, owner.c_str(), path.c_str(), client_interface, "EndSessionResponse",
                           g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                           nullptr, nullptr);
  }

  // Lets go of the manager that was there (gone, or replaced by another).
  void forget() {
    if (registering_ != nullptr) {
      g_cancellable_cancel(registering_);
      g_object_unref(registering_);
      registering_ = nullptr;
    }
    if (retry_ != 0) {
      g_source_remove(retry_);
      retry_ = 0;
    }
    if (subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      subscription_ = 0;
    }
    std::lock_guard guard(mutex_);
    owner_.clear();
    path_.clear();
    early_.clear();
  }

  GDBusConnection* bus_;
  const std::string app_id_;
  const std::string startup_id_;
  const SessionEndHandlers handlers_;
  guint watch_ = 0;
  GCancellable* registering_ = nullptr;
  guint retry_ = 0;
  guint subscription_ = 0;
  // The manager's process and this program's client object there; read by
  // ready_to_end from any thread.
  std::mutex mutex_;
  std::string owner_;
  std::string path_;
  // The signals to objects of the manager's before the registration was
  // answered (member, object), oldest first.
  std::vector<std::pair<std::string, std::string>> early_;
  bool ending_ = false;
  bool answered_ = false;
};

}  // namespace

std::unique_ptr<SessionManagerClient> watch_session_manager(std::string app_id, SessionEndHandlers handlers) {
  // Given to this launch only: child processes are not this program.
  const char* given = std::getenv("DESKTOP_AUTOSTART_ID");
  std::string startup_id = given != nullptr ? given : "";
  ::unsetenv("DESKTOP_AUTOSTART_ID");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  return std::make_unique<GnomeSessionClient>(bus, std::move(app_id), std::move(startup_id), std::move(handlers));
}

}  // namespace vexlo::platform
