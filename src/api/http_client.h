#pragma once
// The service's HTTP client on libcurl: one network thread drives every
// request through one multi handle, so all requests share one connection
// cache (HTTP/1.1 keep-alive and HTTP/2 multiplexing). TLS peers are always
// verified, redirects are never followed, proxies come from the environment.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {

// Why a request got no reply.
enum class NetFailure { timeout, offline };

struct HttpRequest {
  HttpRequest(std::string method_, std::string url_, std::chrono::milliseconds timeout_ = {})
      : method(std::move(method_)), url(std::move(url_)), timeout(timeout_) {}

  std::string method;
  std::string url;
  // "name: value" lines.
  std::vector<std::string> headers;
  // Sent as the request body when present (an empty text too).
  std::optional<std::string> body;
  // Limit for the whole exchange; zero for none.
  std::chrono::milliseconds timeout{0};
  // Certificate authorities (PEM) trusted besides the system's; empty for none.
  std::string extra_ca_pem;
  // Read by libcurl's write and progress callbacks: once true, the transfer
  // ends at once, also while its body stalls.
  std::shared_ptr<const std::atomic<bool>> stop;
};

struct HttpReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  // True when the body broke off or its time ran out; `body` is then partial.
  bool body_failed = false;
};

class HttpClient;

// The scheme of an absolute URL, lower-cased ("https"); nullopt when the
// text is not a URL.
std::optional<std::string> url_scheme(const std::string& url);

// One request in flight. The network thread fills it; one task reads it.
class Transfer {
 public:
  enum class Kind { headers, data, done, deadline, interrupted };
  struct Event {
    explicit Event(Kind kind_) : kind(kind_) {}
    Kind kind;
    unsigned status = 0;                       // headers
    std::string content_type;                  // headers
    bool ok = false;                           // done: the body ended normally
    NetFailure failure = NetFailure::offline;  // done without ok
    // headers: every header of the reply, names as sent, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
    // done without ok: no connection was made (name lookup, refusal, TLS
    // handshake or certificate), as opposed to a failure on the way.
    bool connect_failed = false;
    // headers: the Content-Length when the reply states one, and a
    // redirect's target made absolute.
    std::optional<std::uint64_t> content_length;
    std::string location;
  };

  // The next event, in the order of arrival. Returns `deadline` when the
  // time passes first and `interrupted` when `interrupted()` answers true
  // (checked before each wait and after every wake()). A `data` event puts
  // the next piece of the body into `data`, replacing its content (the
  // buffer passed in is reused for later pieces).
  Event next(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& interrupted,
             std::string& data);
  // Wakes the reader so that it checks its interruption again.
  void wake();
  // Stops the request; nothing more arrives.
  void cancel();

  // Network thread side.
  struct Impl;
  explicit Transfer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  std::shared_ptr<Impl> impl_;
};

class HttpClient {
 public:
  struct Options {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{15'000};
  };

  // Fails with libcurl's text when the client cannot be built.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and reads the whole reply. No reply (refused, not
  // resolved, TLS failure, time limit or break before the headers) is a
  // NetFailure; a body that fails later keeps the status.
  std::expected<HttpReply, NetFailure> fetch(HttpRequest request);

  // Starts `request` and hands its reply over piece by piece.
  std::unique_ptr<Transfer> start(HttpRequest request);

  struct Loop;

 private:
  explicit HttpClient(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace vexlo
