#include "driver/serve.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/assets.h"
#include "app/exit.h"
#include "app/wire.h"
#include "base/text.h"
#include "command/runtime.h"
#include "driver/http.h"
#include "driver/websocket.h"
#include "platform/headless_host.h"
#include "platform/process.h"
#include "platform/tcp.h"

namespace vexlo {

std::string new_bridge_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::fprintf(stderr, "vexlo-driver: no random source for the bridge token\n");
    platform::terminate_process(1);
  }
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(acc >> bits) & 0x3f]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(acc << (6 - bits)) & 0x3f]);
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// How long a connection may take to send its request head.
constexpr int head_timeout_seconds = 30;
// Connections served at once; one more is answered 503 and closed.
constexpr std::size_t max_connections = 64;
// The accept loop's wait after a failed accept (out of descriptors, say),
// doubling from the first to the last while the failures go on.
constexpr auto first_accept_backoff = std::chrono::milliseconds(10);
constexpr auto last_accept_backoff = std::chrono::milliseconds(1000);

// The socket of one connection with the lock of its writers. Closed when the
// connection ends; what is written after that is dropped.
struct Connection {
  platform::TcpStream socket;
  std::mutex write_mutex;

  void send(std::string_view bytes) {
    std::lock_guard guard(write_mutex);
    (void)socket.write_all(bytes);
  }
  // By the connection's own thread only.
  void close() {
    socket.shutdown();  // a writer blocked on a peer that stopped reading returns
    std::lock_guard guard(write_mutex);
    socket.close();
  }
};

// The host of one WebSocket connection: answers go to its socket; its work
// runs on the bridge's one event-loop thread. It lives while its connection
// or a call made on it does (the router holds it for each call).
class ConnectionHost : public platform::HeadlessHost, public std::enable_shared_from_this<ConnectionHost> {
 public:
  ConnectionHost(platform::HeadlessHost& loop, std::shared_ptr<Connection> connection)
      : HeadlessHost(
            [connection](const json&, const std::string& line) {
              connection->send(websocket::encode_frame(websocket::Opcode::text, line));
            },
            /*record=*/false),
        loop_(loop) {}

  void run_on_main(std::function<void()> task) override { loop_.run_on_main(std::move(task)); }
  std::shared_ptr<void> hold() override { return shared_from_this(); }

 private:
  platform::HeadlessHost& loop_;
};

struct Bridge {
  std::shared_ptr<Managed> managed;
  const AssetSet* assets = nullptr;
  std::uint16_t port = 0;
  std::string token;
  std::string origin;      // http://127.0.0.1:PORT
  std::string host_value;  // 127.0.0.1:PORT
  std::string ws_origin;   // ws://127.0.0.1:PORT
  platform::HeadlessHost loop{nullptr, /*record=*/false};
  // One thread per connection, at most max_connections.
  ThreadPool connections{max_connections};
};

void send_plain(platform::TcpStream& socket, int status, std::string_view reason) {
  (void)socket.write_all(http::response(status, reason, {{"Content-Type", "text/plain; charset=utf-8"}}, reason));
}

void serve_websocket(Bridge& bridge, platform::TcpStream& socket, const http::Request& request, std::string leftover) {
  const std::string accept = websocket::accept_key(request.header("sec-websocket-key").value_or(""));
  if (!socket.write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        accept + "\r\n\r\n")) {
    return;
  }
  socket.set_read_timeout(0);
  // From here the socket is shared with the host's writers, and closed under
  // their lock when the connection ends, whatever calls still run.
  auto connection = std::make_shared<Connection>();
  connection->socket = std::move(socket);
  struct CloseAtEnd {
    Connection& c;
    ~CloseAtEnd() { c.close(); }
  } close_at_end{*connection};
  platform::TcpStream& stream = connection->socket;
  auto host = std::make_shared<ConnectionHost>(bridge.loop, connection);
  websocket::Decoder decoder;
  decoder.feed(leftover);
  std::vector<char> buffer(65536);
  for (;;) {
    while (auto message = decoder.next()) {
      switch (message->opcode) {
        case websocket::Opcode::text:
          bridge.loop.run_on_main(
              [&bridge, host, text = std::move(message->payload)] { handle_wire_text(text, *bridge.managed, *host); });
          break;
        case websocket::Opcode::ping:
          connection->send(websocket::encode_frame(websocket::Opcode::pong, message->payload));
          break;
        case websocket::Opcode::close:
          connection->send(websocket::close_frame(1000));
          return;
        case websocket::Opcode::binary:
          connection->send(websocket::close_frame(1003));
          return;
        default:
          break;
      }
    }
    if (decoder.failed() != 0) {
      connection->send(websocket::close_frame(decoder.failed()));
      return;
    }
    auto n = stream.read_some(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    decoder.feed(std::string_view(buffer.data(), *n));
  }
}

void serve_connection(Bridge& bridge, platform::TcpStream& socket) {
  socket.set_read_timeout(head_timeout_seconds);
  std::string data;
  std::vector<char> buffer(8192);
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > http::max_head_bytes) return send_plain(socket, 431, "Request Header Fields Too Large");
    auto n = socket.read_some(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    data.append(buffer.data(), *n);
  }
  auto request = http::parse_request_head(std::string_view(data).substr(0, end));
  if (!request) return send_plain(socket, 400, "Bad Request");
  // Only requests addressed to the bridge itself (no other host name).
  if (request->header("host") != bridge.host_value) return send_plain(socket, 421, "Misdirected Request");
  if (request->method != "GET") return send_plain(socket, 405, "Method Not Allowed");

  if (request->path() == "/ws") {
    const auto token = request->query("token");
    const bool allowed = token && same_secret(*token, bridge.token) && request->header("origin") == bridge.origin;
    const bool upgrade = http::header_has_token(request->header("connection").value_or(""), "upgrade") &&
                         http::header_has_token(request->header("upgrade").value_or(""), "websocket") &&
                         request->header("sec-websocket-version") == "13" && request->header("sec-websocket-key");
    if (!allowed) return send_plain(socket, 403, "Forbidden");
    if (!upgrade) return send_plain(socket, 400, "Bad Request");
    return serve_websocket(bridge, socket, *request, data.substr(end + 4));
  }

  auto page = serve_asset(*bridge.assets, request->path(), bridge.ws_origin);
  if (!page) return send_plain(socket, 500, "Internal Server Error");
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", page->content_type}};
  headers.insert(headers.end(), page->headers.begin(), page->headers.end());
  (void)socket.write_all(http::response(200, "OK", headers, page->body));
}

}  // namespace

void run_serve(std::shared_ptr<Managed> managed, const AssetSet& assets) {
  auto listener = platform::TcpListener::listen_loopback();
  if (!listener) {
    std::fprintf(stderr, "vexlo-driver: %s\n", listener.error().c_str());
    std::fflush(stderr);
    exit_app(managed.get(), 1);
  }
  static Bridge bridge;  // lives until the process ends; reached by every connection
  bridge.managed = std::move(managed);
  bridge.assets = &assets;
  bridge.port = listener->port();
  bridge.token = new_bridge_token();
  bridge.host_value = "127.0.0.1:" + to_text(static_cast<unsigned>(bridge.port));
  bridge.origin = "http://" + bridge.host_value;
  bridge.ws_origin = "ws://" + bridge.host_value;

  // The accepting thread starts before the address is announced: whoever
  // reads the announcement may already hold the process to its threads.
  std::thread([listener = std::move(*listener)]() mutable {
    auto backoff = std::chrono::milliseconds(0);
    for (;;) {
      auto socket = listener.accept();
      if (!socket) {
        // Out of descriptors, say: the connection stays queued; try again
        // later instead of at once.
        backoff = std::clamp(backoff * 2, first_accept_backoff, last_accept_backoff);
        std::this_thread::sleep_for(backoff);
        continue;
      }
      backoff = std::chrono::milliseconds(0);
      auto shared = std::make_shared<platform::TcpStream>(std::move(*socket));
      auto served = bridge.connections.submit([shared] { serve_connection(bridge, *shared); });
      // Too many connections, or no thread for this one: refused at once.
      if (!served) send_plain(*shared, 503, "Service Unavailable");
    }
  }).detach();
  std::printf("listening http://%s/?token=%s\n", bridge.host_value.c_str(), bridge.token.c_str());
  std::fflush(stdout);
  bridge.loop.run_loop();
  exit_app(bridge.managed.get(), 0);
}

}  // namespace vexlo
