#include "mcp/transport/http_transport.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "api/http_client.h"
#include "base/text.h"
#include "base/utf8.h"
#include "mcp/transport/event_stream.h"
#include "mcp/transport/message_reader.h"
#include "platform/slow_peers.h"

namespace vexlo {

struct HttpTransport::State {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<HttpClient> client;
  std::chrono::milliseconds total_limit;
  InboundHandler inbound;
  LogSink log;

  std::mutex session_mutex;
  std::optional<std::string> session_id;
  std::mutex protocol_mutex;
  std::optional<std::string> protocol_version;
  std::atomic<bool> closed{false};

  // One message being sent, from the moment a worker takes it until its
  // exchange is over; close, and a cancel of its request, end it.
  struct Exchange {
    std::optional<json> id;              // a request's id
    Transfer* transfer = nullptr;        // the request under way, if any
    std::atomic<bool> abandoned{false};  // the client gave the request up
  };

  // Messages waiting for a worker, the workers (threads that end when
  // nothing waits) that send them one at a time, and the exchanges under
  // way. `woken` wakes an exchange waiting to resume.
  struct Outgoing {
    json message;
    TransportClock::time_point deadline;
    bool reply = false;
  };
  std::mutex mutex;
  std::condition_variable woken;
  std::deque<Outgoing> queue;
  std::size_t workers = 0;
  std::size_t replies = 0;  // queued or being sent
  std::set<Exchange*> exchanges;
};

namespace {

using Clock = std::chrono::steady_clock;
using State = HttpTransport::State;

constexpr std::string_view interrupted_message = "network: response interrupted";

template <typename T>
std::optional<T> copy_under(std::mutex& mutex, const std::optional<T>& value) {
  std::lock_guard guard(mutex);
  return value;
}

Clock::time_point deadline_after(std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  if (limit >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return Clock::time_point::max();
  }
  return now + limit;
}

// A header that libcurl would split or cut never reaches it.
bool header_text_usable(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// libcurl drops a header written "Name:"; "Name;" sends it with an empty value.
std::string header_line(std::string_view name, std::string_view value) {
  if (value.empty()) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

// The request's headers: `first`, the configured ones, then (for messages)
// the session id and the protocol version. Nothing when one is unusable.
std::optional<std::vector<std::string>> request_headers(State& s, std::vector<std::string> first,
                                                        bool with_session = true) {
  std::vector<std::string> out = std::move(first);
  for (const auto& line : out) {
    if (!header_text_usable(line)) return std::nullopt;
  }
  for (const auto& [name, value] : s.headers) {
    if (!header_text_usable(name) || !header_text_usable(value)) return std::nullopt;
    out.push_back(header_line(name, value));
  }
  if (!with_session) return out;
  if (auto id = copy_under(s.session_mutex, s.session_id)) out.push_back(header_line("Mcp-Session-Id", *id));
  if (auto version = copy_under(s.protocol_mutex, s.protocol_version)) {
    if (!header_text_usable(*version)) return std::nullopt;
    out.push_back(header_line("MCP-Protocol-Version", *version));
  }
  return out;
}

void deliver_error(State& s, const std::optional<json>& id, std::int64_t code, std::string_view message) {
  if (id) s.inbound(InboundMessage{jsonrpc_error_reply(*id, code, message)});
}

void deliver_closed(State& s, std::string_view reason) { s.inbound(InboundClosed{std::string(reason)}); }

// Reads one message text and hands it over; true when it is the answer to
// `id`. A text that cannot be read fails the request it names, or else
// `body_of` (the request whose whole answer it is), at once.
bool forward_inbound(State& s, std::string_view text, const std::optional<json>& id,
                     const std::optional<json>& body_of = std::nullopt) {
  auto read = read_message(text);
  if (!read.value && !read.answer_id) read.answer_id = body_of;
  bool answered = false;
  const auto answers_id = [&](const json& message) {
    if (!id || !message.is_object() || message.contains("method")) return false;
    const auto it = message.find("id");
    return it != message.end() && same_request_id(*it, *id);
  };
  deliver_read_message(
      std::move(read),
      [&](Inbound item) {
        if (const auto* message = std::get_if<InboundMessage>(&item)) answered = answered || answers_id(message->value);
        s.inbound(std::move(item));
      },
      [&] { s.log("[http] unreadable message ignored: " + printable_preview(text, http_preview_chars)); });
  return answered;
}

bool acceptable_session_id(std::string_view id) {
  if (id.empty() || id.size() > http_max_session_id_bytes) return false;
  for (char c : id) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

void note_session(State& s, const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "mcp-session-id") || !acceptable_session_id(value)) continue;
    std::lock_guard guard(s.session_mutex);
    s.session_id = value;
  }
}

bool is_event_stream(std::string_view content_type) {
  constexpr std::string_view type = "text/event-stream";
  return content_type.size() >= type.size() && ascii_iequals(content_type.substr(0, type.size()), type);
}

struct Head {
  unsigned status = 0;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

using Exchange = State::Exchange;

// Ends the wait of an exchange once the transport closes or its request is
// given up.
std::function<bool()> closed_check(State& s, const Exchange& ex) {
  return [&s, &ex] { return s.closed.load() || ex.abandoned.load(); };
}

// Waits for the reply's head; without one, the kind of failure (nothing
// when the exchange ended meanwhile).
std::expected<Head, std::string> await_head(State& s, Exchange& ex, Transfer& transfer) {
  std::string data;
  const auto closed = closed_check(s, ex);
  for (;;) {
    auto event = transfer.next(Clock::time_point::max(), closed, data);
    if (event.kind == Transfer::Kind::interrupted) return std::unexpected(std::string());
    if (event.kind == Transfer::Kind::headers) {
      return Head{event.status, std::move(event.content_type), std::move(event.headers)};
    }
    if (event.kind == Transfer::Kind::done) {
      if (!event.ok && event.failure == NetFailure::timeout) return std::unexpected(std::string("timeout"));
      if (!event.ok && event.connect_failed) return std::unexpected(std::string("could not connect"));
      return std::unexpected(std::string("network error"));
    }
  }
}

void fail_send(State& s, const std::optional<json>& id, std::string_view kind) {
  if (kind.empty()) return;  // closed: nobody waits for an answer any more
  s.log("[http] " + std::string(kind));
  deliver_error(s, id, http_network_error_code, "network: " + std::string(kind));
}

enum class StreamEnd { answered, closed, too_large, ended, failed };

// Shows the exchange's request under way (null: none) to whoever ends the
// exchange; a request is out of sight before it goes.
void show_transfer(State& s, Exchange& ex, Transfer* transfer) {
  std::lock_guard guard(s.mutex);
  ex.transfer = transfer;
}

// Takes the exchange's request out of sight when the function holding it
// returns (before a request it took as an argument goes).
class TransferHidden {
 public:
  TransferHidden(State& s, Exchange& ex) : s_(s), ex_(ex) {}
  ~TransferHidden() { show_transfer(s_, ex_, nullptr); }
  TransferHidden(const TransferHidden&) = delete;
  TransferHidden& operator=(const TransferHidden&) = delete;

 private:
  State& s_;
  Exchange& ex_;
};

// Reads one event stream until the answer to `id` has been handed over, the
// exchange ends, the stream ends or fails, or the byte limit is passed.
StreamEnd read_event_stream(State& s, Exchange& ex, Transfer& transfer, const std::optional<json>& id,
                            EventStreamReader& reader) {
  const auto closed = closed_check(s, ex);
  std::size_t count = 0;
  std::string data;
  std::vector<std::string> messages;
  for (;;) {
    auto event = transfer.next(Clock::time_point::max(), closed, data);
    switch (event.kind) {
      case Transfer::Kind::interrupted:
        return StreamEnd::closed;
      case Transfer::Kind::done:
        return event.ok ? StreamEnd::ended : StreamEnd::failed;
      case Transfer::Kind::data: {
        count += data.size();
        if (count > http_max_response_bytes) {
          deliver_closed(s, closed_message_too_large);
          return StreamEnd::too_large;
        }
        reader.feed(data, messages);
        bool answered = false;
        for (const auto& text : messages) answered = forward_inbound(s, text, id) || answered;
        messages.clear();
        if (answered) return StreamEnd::answered;
        if (closed()) return StreamEnd::closed;
        break;
      }
      default:
        break;
    }
  }
}

// Waits `delay` unless the exchange ends first; false when it ended.
bool wait_open(State& s, const Exchange& ex, std::chrono::milliseconds delay) {
  const auto closed = closed_check(s, ex);
  std::unique_lock lock(s.mutex);
  return !s.woken.wait_for(lock, delay, closed);
}

// Reads the event stream of a POST, resuming it with a GET from its last
// event id when it ends before the answer, while time and the transport last.
void read_stream_resuming(State& s, Exchange& ex, std::unique_ptr<Transfer> transfer, const std::optional<json>& id,
                          Clock::time_point deadline) {
  std::optional<std::string> last_id;
  std::optional<std::chrono::milliseconds> retry;
  const TransferHidden hidden(s, ex);
  show_transfer(s, ex, transfer.get());
  for (;;) {
    EventStreamReader reader;
    const StreamEnd end = read_event_stream(s, ex, *transfer, id, reader);
    show_transfer(s, ex, nullptr);
    transfer.reset();
    if (end != StreamEnd::ended && end != StreamEnd::failed) return;
    if (!id || closed_check(s, ex)()) return;
    if (reader.last_event_id()) last_id = reader.last_event_id();
    if (reader.retry()) retry = reader.retry();
    if (!last_id || !header_text_usable(*last_id)) {
      return deliver_error(s, id, http_network_error_code, interrupted_message);
    }
    const auto delay = std::clamp(retry.value_or(http_default_retry), http_min_retry, http_max_retry);
    if (std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) <= delay) {
      return deliver_error(s, id, http_network_error_code, interrupted_message);
    }
    if (!wait_open(s, ex, delay)) return;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    HttpRequest request("GET", s.url, std::max(left, std::chrono::milliseconds(1)));
    auto headers = request_headers(s, {"Accept: text/event-stream", header_line("Last-Event-ID", *last_id)});
    if (!headers) return deliver_error(s, id, http_network_error_code, interrupted_message);
    request.headers = std::move(*headers);
    transfer = s.client->start(std::move(request));
    show_transfer(s, ex, transfer.get());
    auto head = await_head(s, ex, *transfer);
    if (!head && head.error().empty()) return;
    if (!head) s.log("[http] " + head.error());
    if (!head || head->status < 200 || head->status > 299 || !is_event_stream(head->content_type)) {
      if (head) s.log("[http] HTTP " + to_text(head->status));
      return deliver_error(s, id, http_network_error_code, interrupted_message);
    }
    note_session(s, head->headers);
  }
}

void read_json_body(State& s, Exchange& ex, Transfer& transfer, const std::optional<json>& id) {
  std::string body;
  std::string data;
  const auto closed = closed_check(s, ex);
  for (;;) {
    auto event = transfer.next(Clock::time_point::max(), closed, data);
    if (event.kind == Transfer::Kind::interrupted) return;
    if (event.kind == Transfer::Kind::data) {
      if (body.size() + data.size() > http_max_response_bytes) return deliver_closed(s, closed_message_too_large);
      body += data;
    } else if (event.kind == Transfer::Kind::done) {
      if (!event.ok) return deliver_error(s, id, http_network_error_code, interrupted_message);
      break;
    }
  }
  if (body.empty()) return;
  forward_inbound(s, body, std::nullopt, id);
}

// The request id that a "notifications/cancelled" names.
std::optional<json> cancelled_request(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto method = message.find("method");
  if (method == message.end() || *method != "notifications/cancelled") return std::nullopt;
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return std::nullopt;
  const auto id = params->find("requestId");
  return id == params->end() ? std::nullopt : std::optional<json>(*id);
}

void post_and_read(State& s, Exchange& ex, json message) {
  const std::optional<json>& id = ex.id;
  const auto limit = cancelled_request(message)
                         ? std::min<std::chrono::milliseconds>(s.total_limit, http_cancel_notice_timeout)
                         : s.total_limit;
  const auto deadline = deadline_after(limit);
  HttpRequest request("POST", s.url, limit);
  request.body = dump_json(message);
  auto headers = request_headers(s, {"Accept: application/json, text/event-stream", "Content-Type: application/json"});
  if (!headers) return fail_send(s, id, "network error");
  request.headers = std::move(*headers);
  auto transfer = s.client->start(std::move(request));
  const TransferHidden hidden(s, ex);
  show_transfer(s, ex, transfer.get());
  auto head = await_head(s, ex, *transfer);
  if (!head) return fail_send(s, id, head.error());
  const bool had_session = copy_under(s.session_mutex, s.session_id).has_value();
  note_session(s, head->headers);

  const unsigned status = head->status;
  if (status == 404 && had_session) return deliver_closed(s, closed_session_expired);
  if (status == 202) return;
  if (status >= 200 && status <= 299) {
    if (is_event_stream(head->content_type)) {
      return read_stream_resuming(s, ex, std::move(transfer), id, deadline);
    }
    return read_json_body(s, ex, *transfer, id);
  }
  s.log("[http] HTTP " + to_text(status));
  const std::string kind = status == 401 || status == 403 ? "unauthorized" : "http_error";
  deliver_error(s, id, http_status_error_code, kind + ": HTTP " + to_text(status));
}

// The id of a request (a message with a method and an id).
std::optional<json> request_id(const json& message) {
  if (is_reply(message)) return std::nullopt;
  const auto it = message.find("id");
  return it == message.end() ? std::nullopt : std::optional<json>(*it);
}

// One worker: sends what waits, one message at a time, until nothing waits
// or the transport closes. A message whose deadline passed while it waited
// is dropped: its sender has given up on it.
void run_posts(std::shared_ptr<State> state) {
  State& s = *state;
  for (;;) {
    State::Outgoing next;
    Exchange ex;
    {
      std::lock_guard guard(s.mutex);
      if (s.closed.load()) {
        s.queue.clear();
        s.replies = 0;
      }
      if (s.queue.empty()) {
        --s.workers;
        return;
      }
      next = std::move(s.queue.front());
      s.queue.pop_front();
      ex.id = request_id(next.message);
      s.exchanges.insert(&ex);
    }
    if (TransportClock::now() < next.deadline) post_and_read(s, ex, std::move(next.message));
    std::lock_guard guard(s.mutex);
    s.exchanges.erase(&ex);
    if (next.reply && s.replies > 0) --s.replies;
  }
}

// Ends what a cancel notice names: a request still waiting is dropped (and
// false answered: the server never heard of it, so it needs no notice); the
// exchange of one under way ends at once, freeing its worker for the notice.
bool abandon_request(State& s, const json& id) {
  const auto waiting = std::find_if(s.queue.begin(), s.queue.end(), [&](const State::Outgoing& o) {
    const auto queued = request_id(o.message);
    return queued && same_request_id(*queued, id);
  });
  if (waiting != s.queue.end()) {
    s.queue.erase(waiting);
    return false;
  }
  for (Exchange* ex : s.exchanges) {
    if (!ex->id || !same_request_id(*ex->id, id)) continue;
    ex->abandoned = true;
    if (ex->transfer != nullptr) ex->transfer->wake();
  }
  return true;
}

void close_session(std::shared_ptr<State> state, std::string session_id) {
  State& s = *state;
  // The session id first, then the configured headers; no protocol version.
  auto headers = request_headers(s, {header_line("Mcp-Session-Id", session_id)}, false);
  if (!headers) return;
  HttpRequest request("DELETE", s.url, http_delete_timeout);
  request.headers = std::move(*headers);
  (void)s.client->fetch(std::move(request));
}

}  // namespace

HttpTransport::HttpTransport(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                             std::shared_ptr<HttpClient> client, std::chrono::milliseconds total_limit,
                             InboundHandler inbound, LogSink log)
    : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->headers = std::move(headers);
  state_->client = std::move(client);
  state_->total_limit = total_limit;
  state_->inbound = std::move(inbound);
  state_->log = std::move(log);
}

HttpTransport::~HttpTransport() = default;

std::expected<void, std::string> HttpTransport::send(json message) {
  return send_by(std::move(message), TransportClock::now() + platform::for_slow_peers(transport_send_timeout));
}

std::expected<void, std::string> HttpTransport::send_by(json message, TransportClock::time_point deadline) {
  State& s = *state_;
  const bool reply = is_reply(message);
  const auto cancelled = cancelled_request(message);
  bool start_worker = false;
  {
    std::lock_guard guard(s.mutex);
    if (s.closed.load()) return std::unexpected(std::string(transport_closed_error));
    if (reply) {
      if (s.replies >= http_max_reply_posts) return {};  // dropped
      ++s.replies;
    }
    if (cancelled) {
      if (!abandon_request(s, *cancelled)) return {};
      // Ahead of everything waiting: the worker freed above takes it next.
      s.queue.push_front({std::move(message), deadline, reply});
    } else {
      s.queue.push_back({std::move(message), deadline, reply});
    }
    // A new worker while the pool has room; else a running one takes it.
    start_worker = s.workers < http_max_posts;
    if (start_worker) ++s.workers;
  }
  // An abandoned exchange may be waiting to resume.
  if (cancelled) s.woken.notify_all();
  if (!start_worker) return {};
  try {
    std::thread(run_posts, state_).detach();
  } catch (const std::system_error& e) {
    std::lock_guard guard(s.mutex);
    --s.workers;
    if (s.workers > 0) return {};
    // Nobody is left to send what waits.
    s.queue.clear();
    s.replies = 0;
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void HttpTransport::close() {
  if (state_->closed.exchange(true)) return;
  {
    std::lock_guard guard(state_->mutex);
    for (Exchange* ex : state_->exchanges) {
      if (ex->transfer != nullptr) ex->transfer->wake();
    }
  }
  state_->woken.notify_all();
  if (auto id = copy_under(state_->session_mutex, state_->session_id)) {
    try {
      std::thread(close_session, state_, std::move(*id)).detach();
    } catch (const std::system_error&) {
      // The session then ends on the server's own terms.
    }
  }
}

void HttpTransport::set_protocol_version(const std::string& version) {
  std::lock_guard guard(state_->protocol_mutex);
  state_->protocol_version = version;
}

std::optional<std::string> HttpTransport::session_id() const {
  return copy_under(state_->session_mutex, state_->session_id);
}

json jsonrpc_error_reply(const json& id, std::int64_t code, std::string_view message) {
  json error = json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  json reply = json::object();
  reply["error"] = std::move(error);
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  return reply;
}

bool same_request_id(const json& a, const json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    const bool a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_negative || b_negative) return a_negative && b_negative && a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.is_number_integer() || b.is_number_integer()) return false;
  return a.type() == b.type() && a == b;
}

}  // namespace vexlo
