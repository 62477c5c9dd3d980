/*
 * Serves two D-Bus interfaces described by `manager_xml`. The manager's RegisterClient sits at
 * /org/gnome/SessionManager, and each registered client gets its own object carrying
 * ClientPrivate's EndSessionResponse. The constructor registers the manager object and asks for
 * the manager's bus name. `on_call` handles both methods, adds a client object per registration
 * and remembers the last caller and path per app id in `last_`. `tell` and `round_trip` reach that
 * remembered client. All of it runs from the main context.
 */
#include "support/fake_session_manager.h"

#include <cstring>
#include <string>

namespace vexlo::test {

namespace {

// Interface order matters: `interfaces[0]` is the manager and `interfaces[1]` the client
// interface, as used below.
constexpr char manager_xml[] = R"XML(
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)XML";

// The table is built on the first call and shared after that, so every registration gets the
// function given then. Every caller here passes `on_call`. Only method calls are handled.
const GDBusInterfaceVTable* vtable(GDBusInterfaceMethodCallFunc call) {
  static const GDBusInterfaceVTable table{call, nullptr, nullptr, {}};
  return &table;
}

}  // namespace

FakeSessionManager::FakeSessionManager(GDBusConnection* bus, Events events)
    : FakeSessionManager(bus, std::move(events), Behaviour{}) {}

// Takes its own reference on `bus`, which the destructor gives back.
FakeSessionManager::FakeSessionManager(GDBusConnection* bus, Events events, Behaviour behaviour)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      events_(std::move(events)),
      behaviour_(behaviour),
      node_(g_dbus_node_info_new_for_xml(manager_xml, nullptr)) {
  objects_.push_back(g_dbus_connection_register_object(bus_, "/org/gnome/SessionManager", node_->interfaces[0],
                                                       vtable(on_call), this, nullptr, nullptr));
  // `named` fires once the name is had. No handler is set for losing it.
  owner_ = g_bus_own_name_on_connection(
      bus_, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<FakeSessionManager*>(data);
        if (self->events_.named) self->events_.named();
      },
      nullptr, this, nullptr);
}

// The name and objects are released before the bus reference that they use is dropped.
FakeSessionManager::~FakeSessionManager() {
  g_bus_unown_name(owner_);
  for (const guint object : objects_) g_dbus_connection_unregister_object(bus_, object);
  g_object_unref(bus_);
  g_dbus_node_info_unref(node_);
}

// With no such client, `parameters` is sunk and freed so a floating variant passed in is not
// leaked.
bool FakeSessionManager::tell(const std::string& app_id, const char* member, GVariant* parameters) {
  const auto client = last_.find(app_id);
  if (client == last_.end()) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return false;
  }
  const auto& [name, path] = client->second;
  // Addressed to the client's own bus name and path, so only that client gets it. The flush puts
  // the signal on the wire before returning.
  g_dbus_connection_emit_signal(bus_, name.c_str(), path.c_str(), "org.gnome.SessionManager.ClientPrivate", member,
                                parameters, nullptr);
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  return true;
}

void FakeSessionManager::round_trip(const std::string& app_id) {
  const auto client = last_.find(app_id);
  if (client == last_.end()) return;
  // A Ping through the standard Peer interface, with a 10-second limit. Messages the client sent
  // before its reply arrive ahead of it on the connection.
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, client->second.first.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  // Dispatches everything pending on the default main context without blocking, so handlers for
  // those earlier messages have run.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void FakeSessionManager::on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer data) {
  auto* self = static_cast<FakeSessionManager*>(data);
  // The app and startup ids are borrowed strings, valid only while `parameters` lives.
  if (std::strcmp(method, "RegisterClient") == 0) {
    const gchar* app = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(&s&s)", &app, &startup);
    // Refusals are spent first. `registered` then gets the app id with "refused " in front.
    if (self->behaviour_.refused_registrations > 0) {
      --self->behaviour_.refused_registrations;
      if (self->events_.registered) self->events_.registered(std::string("refused ") + app, startup);
      g_dbus_method_invocation_return_dbus_error(invocation, "org.gnome.SessionManager.NotInInitialization", "not now");
      return;
    }
    // Paths count from 1: the first client is .../Client1. The counter never goes back, so an app
    // that registers again gets a new path, and `last_` points at it.
    const std::string path = "/org/gnome/SessionManager/Client" + std::to_string(++self->clients_);
    self->last_[app] = {sender, path};
    self->objects_.push_back(g_dbus_connection_register_object(bus, path.c_str(), self->node_->interfaces[1],
                                                               vtable(on_call), self, nullptr, nullptr));
    if (self->events_.registered) self->events_.registered(app, startup);
    // Owns copies of app and path, because the borrowed strings end with this call while the
    // answer may come later from a timeout.
    struct Answer {
      FakeSessionManager* self;
      GDBusMethodInvocation* invocation;
      std::string app;
      std::string path;
    };
    // Replies with the client's path first, and only then, if `end_on_register`, sends
    // QueryEndSession and then EndSession with flags 0. Returning G_SOURCE_REMOVE makes a timeout
    // run this once.
    auto answer = [](gpointer data) -> gboolean {
      auto* a = static_cast<Answer*>(data);
      g_dbus_method_invocation_return_value(a->invocation, g_variant_new("(o)", a->path.c_str()));
      if (a->self->behaviour_.end_on_register) {
        for (const char* member : {"QueryEndSession", "EndSession"}) {
          a->self->tell(a->app, member, g_variant_new("(u)", 0u));
        }
      }
      delete a;
      return G_SOURCE_REMOVE;
    };
    auto* pending = new Answer{self, invocation, app, path};
    // A delay of 0 answers within the call itself.
    if (self->behaviour_.register_delay_ms == 0) {
      answer(pending);
    } else {
      g_timeout_add(self->behaviour_.register_delay_ms, answer, pending);
    }
    return;
  }
  // Any other method is EndSessionResponse, the only other one in the XML: a success flag and a
  // reason.
  gboolean ok = FALSE;
  const gchar* reason = nullptr;
  g_variant_get(parameters, "(b&s)", &ok, &reason);
  if (self->events_.answered) self->events_.answered(ok != FALSE);
  // Dropping the reference without a reply leaves the client waiting until its own call limit.
  if (self->behaviour_.silent) {
    g_object_unref(invocation);  // never answered
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace vexlo::test
