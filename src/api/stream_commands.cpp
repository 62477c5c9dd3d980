// Streamed replies: api_stream forwards the reply body to the page as
// decoded text pieces on a channel; api_abort stops a stream.
#include "api/api_commands.h"
#include "api/api_state.h"
#include "api/reply.h"
#include "api/token_store.h"
#include "base/utf8.h"
#include "command/managed.h"

namespace vexlo {

namespace {

constexpr std::size_t max_stream_body_bytes = 3'000'000;
// The most of an error reply's body that is read.
constexpr std::size_t max_error_body_bytes = 1'048'576;

using Clock = std::chrono::steady_clock;

json http_error(unsigned status, json body) {
  return json{{"kind", "httpError"}, {"status", status}, {"body", std::move(body)}};
}
json http_error(const json& response) { return http_error(response["status"].get<unsigned>(), response["body"]); }
json net_error(NetFailure failure) { return json{{"kind", "netError"}, {"message", failure_code(failure)}}; }
json end_event(bool aborted) { return json{{"kind", "end"}, {"aborted", aborted}}; }
json chunk_event(std::string text) { return json{{"kind", "chunk"}, {"text", std::move(text)}}; }

// Sends the last message for a stop or a silence too long; true when the
// event was one of them.
bool stopped(const Transfer::Event& event, const Channel& channel) {
  if (event.kind == Transfer::Kind::interrupted) {
    channel.send(end_event(true));
    return true;
  }
  if (event.kind == Transfer::Kind::deadline) {
    channel.send(net_error(NetFailure::timeout));
    return true;
  }
  return false;
}

// Runs one stream from the request to its last message.
void run_stream(ApiState& api, const Channel& channel, const std::string& path, std::string body, AbortSignal& abort) {
  if (path != "/api/chat" && path != "/api/agent") {
    channel.send(http_error(path_not_allowed()));
    return;
  }
  const std::string origin = api.current_base();
  auto token = current_token(api, origin);
  if (!token) {
    channel.send(http_error(unauthorized()));
    return;
  }
  HttpRequest request("POST", origin + path);
  add_token(request, *token);
  request.headers.emplace_back("accept: text/event-stream");
  add_json_body(request, std::move(body));

  // An abort that came first ends the stream before anything is sent.
  if (abort.take()) {
    channel.send(end_event(true));
    return;
  }
  auto transfer = api.client().start(std::move(request));
  abort.set_waker([t = transfer.get()] { t->wake(); });
  struct ClearWaker {
    AbortSignal& signal;
    ~ClearWaker() { signal.set_waker(nullptr); }
  } clear_waker{abort};
  const auto aborted = [&abort] { return abort.take(); };
  const auto idle = api.limits().stream_idle;
  std::string data;

  // The reply headers.
  Transfer::Event event = transfer->next(Clock::now() + idle, aborted, data);
  if (stopped(event, channel)) return;
  if (event.kind == Transfer::Kind::done) {
    channel.send(net_error(event.ok ? NetFailure::offline : event.failure));
    return;
  }
  const unsigned status = event.status;
  const std::string content_type = event.content_type;

  if (status != 200) {
    // The error body, read under the same stop and idle rules and capped;
    // a body that fails or runs over counts as unreadable.
    std::string bytes;
    bool readable = true;
    for (bool reading = true; reading;) {
      event = transfer->next(Clock::now() + idle, aborted, data);
      switch (event.kind) {
        case Transfer::Kind::interrupted:
          channel.send(end_event(true));
          return;
        case Transfer::Kind::data:
          bytes += data;
          if (bytes.size() > max_error_body_bytes) {
            readable = false;
            reading = false;
          }
          break;
        case Transfer::Kind::done:
          readable = event.ok;
          reading = false;
          break;
        default:  // deadline
          readable = false;
          reading = false;
          break;
      }
    }
    json parsed = readable ? parse_reply_json(decode_reply_text(bytes, content_type)) : json(nullptr);
    channel.send(http_error(status, std::move(parsed)));
    return;
  }

  channel.send(json{{"kind", "open"}, {"status", 200}});
  std::string pending;
  for (;;) {
    event = transfer->next(Clock::now() + idle, aborted, data);
    if (stopped(event, channel)) return;
    switch (event.kind) {
      case Transfer::Kind::done:
        if (!event.ok) {
          channel.send(net_error(NetFailure::offline));
          return;
        }
        if (std::string rest = flush_utf8_decoder(pending); !rest.empty()) channel.send(chunk_event(std::move(rest)));
        channel.send(end_event(false));
        return;
      case Transfer::Kind::data:
        if (std::string text = decode_utf8_chunk(pending, data); !text.empty()) {
          channel.send(chunk_event(std::move(text)));
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

CommandResult api_stream(Invocation& in) {
  VX_ARG(id, std::string, "id");
  VX_ARG(path, std::string, "path");
  VX_ARG(body, std::string, "body");
  VX_ARG(on_event, Channel, "onEvent");
  ApiState& api = *in.managed.api;
  if (body.size() > max_stream_body_bytes) {
    on_event.send(http_error(request_too_large()));
    return json(nullptr);
  }
  auto abort = api.register_stream(id);
  // A page gone before the stream was known ends it as the page's end ends the others.
  if (in.page_gone()) abort->signal();
  struct Unregister {
    ApiState& api;
    const std::string& id;
    ~Unregister() { api.remove_stream(id); }
  } unregister{api, id};
  run_stream(api, on_event, path, std::move(body), *abort);
  return json(nullptr);
}

CommandResult api_abort(Invocation& in) {
  VX_ARG(id, std::string, "id");
  in.managed.api->register_stream(id)->signal();
  return json(nullptr);
}

}  // namespace vexlo
