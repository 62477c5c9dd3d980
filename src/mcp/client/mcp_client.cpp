/*
 * Carries one MCP session's JSON-RPC traffic in both directions. McpClient::request registers a
 * Waiter under a fresh id in the shared table, sends the message and waits in slices. On the
 * transport's threads, handle_inbound routes each answer by id to its waiter, answers the server's
 * own requests and turns notifications into events. The table and the closed reason are shared
 * state, each under its own mutex. end() records the reason before it fails every registered
 * waiter, and request checks the reason both before and after registering, so no waiter is left
 * waiting.
 */
#include "mcp/client/mcp_client.h"

#include <condition_variable>
#include <limits>

#include "mcp/client/sanitize.h"
#include "platform/slow_peers.h"

namespace vexlo {

// One request's wait for its outcome (a one-slot channel).
struct McpClientShared::Waiter {
  std::mutex mutex;
  std::condition_variable arrived;
  // Set once: the first deliver wins, so an answer and the end of the connection racing for one
  // waiter leave exactly one outcome.
  std::optional<std::expected<json, ClientError>> outcome;

  void deliver(std::expected<json, ClientError> value) {
    {
      std::lock_guard guard(mutex);
      if (outcome) return;
      outcome = std::move(value);
    }
    arrived.notify_all();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Character limits for the sanitize_text calls below, one for each kind of server text.
constexpr std::size_t error_text_chars = 500;
constexpr std::size_t error_message_chars = 2'000;
constexpr std::size_t method_log_chars = 80;
constexpr std::size_t level_chars = 20;
constexpr std::size_t log_data_chars = 2'000;
constexpr std::size_t version_chars = 40;
// The standard JSON-RPC codes for an unknown method and an internal error; the latter is also used
// when an error carries no usable code.
constexpr std::int64_t method_not_found_code = -32601;
constexpr std::int64_t internal_error_code = -32603;

// The "id" of an answer as a request id: a JSON integer within 64 signed bits.
std::optional<std::int64_t> answer_id(const json& id) {
  if (!id.is_number_integer()) return std::nullopt;
  if (id.is_number_unsigned()) {
    const auto value = id.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return id.get<std::int64_t>();
}

// The outcome an answer carries; its result is moved out of it.
std::expected<json, ClientError> outcome_of(json& message) {
  const auto error = message.find("error");
  if (error == message.end()) {
    const auto result = message.find("result");
    // An answer with neither member counts as success with a null result.
    return result == message.end() ? json(nullptr) : std::move(*result);
  }
  std::int64_t code = internal_error_code;
  std::string text = "error";
  if (error->is_object()) {
    if (const auto c = error->find("code"); c != error->end()) code = answer_id(*c).value_or(internal_error_code);
    if (const auto m = error->find("message"); m != error->end() && m->is_string()) text = m->get<std::string>();
  }
  return std::unexpected(ClientError::rpc(sanitize_text(text, error_message_chars), code));
}

// Builds "[level] data" from a notifications/message. The level defaults to "info", non-string
// data is written as its JSON text, and each part is sanitized and cut (20 and 2000 characters).
std::string log_line_of(const json& message) {
  std::string level = "info";
  std::string data;
  const auto params = message.find("params");
  if (params != message.end() && params->is_object()) {
    if (const auto l = params->find("level"); l != params->end() && l->is_string()) level = l->get<std::string>();
    if (const auto d = params->find("data"); d != params->end()) {
      data = d->is_string() ? d->get<std::string>() : dump_json(*d);
    }
  }
  return "[" + sanitize_text(level, level_chars) + "] " + sanitize_text(data, log_data_chars);
}

}  // namespace

// Only the rpc message passes through sanitize_text here; a closed reason is used as it was
// recorded.
std::string client_error_text(const ClientError& error) {
  switch (error.kind) {
    case ClientError::Kind::timeout:
      return "timeout";
    case ClientError::Kind::cancelled:
      return "cancelled";
    case ClientError::Kind::closed:
      return "server_closed: " + error.text;
    case ClientError::Kind::rpc:
      return "server_error: " + sanitize_text(error.text, error_text_chars);
  }
  return {};
}

// The constructor is private, so std::make_shared cannot reach it. The object is owned by a
// shared_ptr from the start, which inbound_handler's shared_from_this needs.
std::shared_ptr<McpClientShared> McpClientShared::create(ClientEventCallback on_event) {
  return std::shared_ptr<McpClientShared>(new McpClientShared(std::move(on_event)));
}

InboundHandler McpClientShared::inbound_handler() {
  // The handler holds a strong reference, so the shared part stays alive as long as the handler is
  // kept, even after the McpClient is gone.
  return [shared = shared_from_this()](Inbound item) { shared->handle_inbound(std::move(item)); };
}

// Only the first call takes effect, even if the pointer it stored has since expired. The transport
// is held weakly, so this part does not keep it alive.
void McpClientShared::set_transport(const std::weak_ptr<McpTransport>& transport) {
  std::lock_guard guard(transport_mutex_);
  if (transport_set_) return;
  transport_ = transport;
  transport_set_ = true;
}

void McpClientShared::handle_inbound(Inbound item) {
  // Every item that is not a message is taken as InboundClosed.
  if (auto* message = std::get_if<InboundMessage>(&item)) return handle_message(message->value);
  const std::string reason = std::get<InboundClosed>(item).reason;
  // With replace=true, the transport's reason overrides one that close() recorded. Waiters are
  // failed before the closed event is emitted.
  end(reason, true);
  emit({ClientEvent::Kind::closed, reason});
}

// The reason is recorded before the table is emptied. request relies on that order to catch a
// waiter it inserted after the swap. Waiters are delivered to outside waiters_mutex_.
void McpClientShared::end(const std::string& reason, bool replace) {
  std::string told;
  {
    std::lock_guard guard(closed_mutex_);
    if (replace || !closed_reason_) closed_reason_ = reason;
    // With replace false, an earlier reason stays, and waiters get that reason instead of
    // `reason`.
    told = *closed_reason_;
  }
  std::unordered_map<std::int64_t, std::shared_ptr<Waiter>> taken;
  {
    std::lock_guard guard(waiters_mutex_);
    taken.swap(waiters_);
  }
  for (auto& [id, waiter] : taken) waiter->deliver(std::unexpected(ClientError::closed(told)));
}

void McpClientShared::handle_message(json& value) {
  // Non-object messages, arrays included, are ignored.
  if (!value.is_object()) return;
  const auto method = value.find("method");
  const auto id = value.find("id");
  const bool has_id = id != value.end();
  // A string method marks a server request (with an id) or a notification (without one). Anything
  // else that has an id is taken as an answer.
  if (method != value.end() && method->is_string()) {
    const auto& name = method->get_ref<const std::string&>();
    if (has_id) {
      json reply = json::object();
      // The id is echoed as sent, whatever its JSON type; only answers need it as an integer.
      reply["id"] = *id;
      reply["jsonrpc"] = "2.0";
      // Only ping gets a result. Every other server request is refused with -32601 and logged.
      if (name == "ping") {
        reply["result"] = json::object();
      } else {
        emit({ClientEvent::Kind::log, "refused server request " + sanitize_text(name, method_log_chars)});
        reply["error"] = json{{"code", method_not_found_code}, {"message", "Method not found"}};
      }
      // this-> is needed because the local json named reply hides the member function.
      this->reply(std::move(reply));
    } else if (name == "notifications/message") {
      emit({ClientEvent::Kind::log, log_line_of(value)});
    } else if (name == "notifications/tools/list_changed") {
      emit({ClientEvent::Kind::tools_changed, {}});
    }
    return;
  }
  if (!has_id) return;
  if (const auto request_id = answer_id(*id)) answer(*request_id, value);
}

// The waiter is taken out of the table under the lock. A duplicate answer for the same id, or one
// for a request already given up, then finds nothing and is dropped.
void McpClientShared::answer(std::int64_t id, json& value) {
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard guard(waiters_mutex_);
    const auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    waiter = std::move(it->second);
    waiters_.erase(it);
  }
  waiter->deliver(outcome_of(value));
}

// Replies sent before set_transport, or after the transport is gone, are dropped; send's result is
// ignored.
void McpClientShared::reply(json message) {
  std::shared_ptr<McpTransport> transport;
  {
    std::lock_guard guard(transport_mutex_);
    // The transport is locked to a shared_ptr under the mutex, so it stays alive through send,
    // which runs without the mutex.
    transport = transport_.lock();
  }
  if (transport) (void)transport->send(std::move(message));
}

void McpClientShared::emit(ClientEvent event) {
  // Runs on whichever thread emits: transport threads for inbound items, and the listing's thread
  // for list_tools' log lines.
  if (on_event_) on_event_(event);
}

McpClient::McpClient(std::shared_ptr<McpClientShared> shared, std::shared_ptr<McpTransport> transport)
    : shared_(std::move(shared)), transport_(std::move(transport)) {}

McpClient::~McpClient() {
  // Unlike close(), this records no closed reason and does not fail waiters.
  if (transport_) transport_->close();
}

void McpClient::close() {
  // replace=false keeps a reason the transport already gave. Waiters fail before the transport is
  // told to close.
  shared_->end(std::string(transport_closed_error), false);
  transport_->close();
}

std::expected<json, ClientError> McpClient::request(std::string_view method, json params,
                                                    std::chrono::milliseconds timeout,
                                                    const std::atomic<bool>* cancel) {
  McpClientShared& s = *shared_;
  const auto closed_reason = [&s]() {
    std::lock_guard guard(s.closed_mutex_);
    return s.closed_reason_;
  };
  const auto forget = [&s](std::int64_t id) {
    std::lock_guard guard(s.waiters_mutex_);
    s.waiters_.erase(id);
  };
  if (auto reason = closed_reason()) return std::unexpected(ClientError::closed(std::move(*reason)));

  // Ids start at 1 and rise; fetch_add gives concurrent requests distinct ids.
  const std::int64_t id = next_id_.fetch_add(1);
  // The table shares the waiter, so a deliver that already took it from the table still has a live
  // object after forget.
  auto waiter = std::make_shared<McpClientShared::Waiter>();
  {
    std::lock_guard guard(s.waiters_mutex_);
    // Registered before sending, so an answer that arrives before the wait starts still finds its
    // waiter.
    s.waiters_[id] = waiter;
  }
  // The end of the connection may have emptied the table just before the
  // waiter went in; it would then wait for nothing until its time limit.
  if (auto reason = closed_reason()) {
    forget(id);
    return std::unexpected(ClientError::closed(std::move(*reason)));
  }

  json message = json::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  message["params"] = std::move(params);
  // A limit beyond any clock is no limit, and must not overflow one.
  constexpr auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max() / 4);
  const Clock::duration limit = std::min(timeout, longest);
  // The request has ended by its time limit before a transport gives up on
  // its message (and with it on the connection).
  if (auto sent = transport_->send_by(std::move(message), Clock::now() + limit + request_send_grace); !sent) {
    forget(id);
    return std::unexpected(ClientError::closed(std::move(sent.error())));
  }

  const auto start = Clock::now();
  ClientError stop = ClientError::timeout();
  {
    std::unique_lock lock(waiter->mutex);
    for (;;) {
      // slice = min(client_wait_slice, time left), floored at zero. With a 250 ms limit, the waits
      // are about 100, 100 and 50 ms, and then the check at the end of the loop stops it.
      const auto left = limit - (Clock::now() - start);
      const auto slice = std::max(std::min<Clock::duration>(client_wait_slice, left), Clock::duration::zero());
      waiter->arrived.wait_for(lock, slice, [&] { return waiter->outcome.has_value(); });
      if (waiter->outcome) return std::move(*waiter->outcome);
      // Checked between slices, so a raised cancel flag is seen within about client_wait_slice. An
      // answer already in wins over it.
      if (cancel != nullptr && cancel->load()) {
        stop = ClientError::cancelled();
        break;
      }
      if (Clock::now() - start >= limit) break;
    }
  }
  forget(id);
  {
    // An answer that came in while the wait ended still wins.
    std::lock_guard guard(waiter->mutex);
    if (waiter->outcome) return std::move(*waiter->outcome);
  }
  const std::string_view reason =
      stop.kind == ClientError::Kind::cancelled ? cancel_reason_user : cancel_reason_timeout;
  // Sent after forget, so an answer the server still sends for this id finds no waiter and is
  // dropped.
  notify("notifications/cancelled", json{{"reason", reason}, {"requestId", id}});
  return std::unexpected(stop);
}

std::expected<json, ClientError> McpClient::request_by(std::string_view method, json params,
                                                       std::chrono::milliseconds timeout, Clock::time_point deadline) {
  // ceil rounds up, so a deadline 0.3 ms away yields 1 ms rather than an instant timeout. With 1.5
  // s left and a 20 s timeout, the request waits 1500 ms. No cancel flag is passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::unexpected(ClientError::timeout());
  return request(method, std::move(params), std::min(timeout, left));
}

void McpClient::notify(std::string_view method, json params) {
  json message = json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  if (!params.is_null()) message["params"] = std::move(params);
  (void)transport_->send(std::move(message));
}

std::expected<void, std::string> McpClient::initialize(Clock::time_point deadline) {
  json params = json::object();
  params["capabilities"] = json::object();
  params["clientInfo"] = json{{"name", client_name}, {"version", client_version}};
  params["protocolVersion"] = client_protocol_version;
  auto result = request_by("initialize", std::move(params), platform::for_slow_peers(initialize_timeout), deadline);
  if (!result) return std::unexpected("initialize_failed: " + client_error_text(result.error()));

  std::string version;
  // A missing or non-string protocolVersion leaves version empty, and an empty version matches no
  // accepted one.
  if (result->is_object()) {
    if (const auto v = result->find("protocolVersion"); v != result->end() && v->is_string()) version = *v;
  }
  bool accepted = false;
  for (auto known : accepted_protocol_versions) accepted = accepted || version == known;
  if (!accepted) return std::unexpected("unsupported_protocol: " + sanitize_text(version, version_chars));

  {
    std::lock_guard guard(protocol_mutex_);
    protocol_version_ = version;
  }
  transport_->set_protocol_version(version);
  const auto capabilities = result->find("capabilities");
  // Only the presence of a "tools" key counts, whatever its value. A non-object result or
  // capabilities gives false.
  tools_capability_ = capabilities != result->end() && capabilities->is_object() && capabilities->contains("tools");
  notify("notifications/initialized", nullptr);
  return {};
}

std::string McpClient::protocol_version() const {
  std::lock_guard guard(protocol_mutex_);
  return protocol_version_;
}

}  // namespace vexlo
