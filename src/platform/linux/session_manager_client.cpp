#include "platform/linux/session_manager_client.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vexlo::platform {

namespace {

constexpr char manager_name[] = "org.gnome.SessionManager";
constexpr char manager_path[] = "/org/gnome/SessionManager";
constexpr char client_interface[] = "org.gnome.SessionManager.ClientPrivate";
// The manager's answer to the registration; a manager that takes longer is
// taken for none.
constexpr int register_timeout_ms = 10'000;
// How long the program waits, as it ends, for the manager to take its answer.
constexpr int answer_timeout_ms = 1'000;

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
    GVariant* result = g_dbus_connection_call_sync(
        bus_, owner.c_str(), path.c_str(), client_interface, "EndSessionResponse", g_variant_new("(bs)", TRUE, ""),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_timeout_ms, nullptr, nullptr);
    if (result != nullptr) g_variant_unref(result);
  }

 private:
  // A manager took the name: the program registers with that one process,
  // and hears signals of that process only.
  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<GnomeSessionClient*>(data);
    self->forget();
    {
      std::lock_guard guard(self->mutex_);
      self->owner_ = owner;
    }
    self->registering_ = g_cancellable_new();
    g_dbus_connection_call(self->bus_, owner, manager_path, manager_name, "RegisterClient",
                           g_variant_new("(ss)", self->app_id_.c_str(), self->startup_id_.c_str()),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, register_timeout_ms,
                           self->registering_, on_registered, self);
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<GnomeSessionClient*>(data)->forget();
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      // Cancelled: the client may be gone. Refused or unanswered: no manager to hear.
      g_error_free(error);
      return;
    }
    auto* self = static_cast<GnomeSessionClient*>(data);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string owner;
    {
      std::lock_guard guard(self->mutex_);
      self->path_ = path;
      owner = self->owner_;
    }
    self->subscription_ =
        g_dbus_connection_signal_subscribe(self->bus_, owner.c_str(), client_interface, nullptr, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
    g_variant_unref(reply);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                        gpointer data) {
    auto* self = static_cast<GnomeSessionClient*>(data);
    if (std::strcmp(member, "QueryEndSession") == 0) {
      // Nothing holds the session: it may end.
      self->answer_now();
    } else if (std::strcmp(member, "EndSession") == 0) {
      {
        std::lock_guard guard(self->mutex_);
        self->ending_ = true;
      }
      if (self->handlers_.ending) self->handlers_.ending();
    } else if (std::strcmp(member, "Stop") == 0) {
      if (self->handlers_.stop) self->handlers_.stop();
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
    g_dbus_connection_call(bus_, owner.c_str(), path.c_str(), client_interface, "EndSessionResponse",
                           g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_timeout_ms,
                           nullptr, nullptr, nullptr);
  }

  // Lets go of the manager that was there (gone, or replaced by another).
  void forget() {
    if (registering_ != nullptr) {
      g_cancellable_cancel(registering_);
      g_object_unref(registering_);
      registering_ = nullptr;
    }
    if (subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      subscription_ = 0;
    }
    std::lock_guard guard(mutex_);
    owner_.clear();
    path_.clear();
  }

  GDBusConnection* bus_;
  const std::string app_id_;
  const std::string startup_id_;
  const SessionEndHandlers handlers_;
  guint watch_ = 0;
  GCancellable* registering_ = nullptr;
  guint subscription_ = 0;
  // The manager's process and this program's client object there; read by
  // ready_to_end from any thread.
  std::mutex mutex_;
  std::string owner_;
  std::string path_;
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
