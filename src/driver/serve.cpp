#include "driver/serve.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/assets.h"
#include "app/exit.h"
#include "app/wire.h"
#include "base/text.h"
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

// The host of one WebSocket connection: answers go to its socket; its work
// runs on the bridge's one event-loop thread. Kept until the process ends,
// because commands still running hold it.
class ConnectionHost : public platform::HeadlessHost {
 public:
  ConnectionHost(platform::HeadlessHost& loop, std::shared_ptr<platform::TcpStream> socket,
                 std::shared_ptr<std::mutex> write_mutex)
      : HeadlessHost(
            [socket, write_mutex](const json&, const std::string& line) {
              std::lock_guard guard(*write_mutex);
              (void)socket->write_all(websocket::encode_frame(websocket::Opcode::text, line));
            },
            /*record=*/false),
        loop_(loop) {}

  void run_on_main(std::function<void()> task) override { loop_.run_on_main(std::move(task)); }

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
  std::mutex hosts_mutex;
  std::vector<std::shared_ptr<ConnectionHost>> hosts;
};

void send_plain(platform::TcpStream& socket, int status, std::string_view reason) {
  (void)socket.write_all(http::response(status, reason, {{"Content-Type", "text/plain; charset=utf-8"}}, reason));
}

void serve_websocket(Bridge& bridge, std::shared_ptr<platform::TcpStream> socket, const http::Request& request,
                     std::string leftover) {
  auto write_mutex = std::make_shared<std::mutex>();
  const std::string accept = websocket::accept_key(request.header("sec-websocket-key").value_or(""));
  {
    std::lock_guard guard(*write_mutex);
    if (!socket->write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " +
                           accept + "\r\n\r\n")) {
      return;
    }
  }
  socket->set_read_timeout(0);
  auto host = std::make_shared<ConnectionHost>(bridge.loop, socket, write_mutex);
  {
    std::lock_guard guard(bridge.hosts_mutex);
    bridge.hosts.push_back(host);
  }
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
        case websocket::Opcode::ping: {
          std::lock_guard guard(*write_mutex);
          (void)socket->write_all(websocket::encode_frame(websocket::Opcode::pong, message->payload));
          break;
        }
        case websocket::Opcode::close: {
          std::lock_guard guard(*write_mutex);
          (void)socket->write_all(websocket::close_frame(1000));
          socket->shutdown();
          return;
        }
        case websocket::Opcode::binary: {
          std::lock_guard guard(*write_mutex);
          (void)socket->write_all(websocket::close_frame(1003));
          socket->shutdown();
          return;
        }
        default:
          break;
      }
    }
    if (decoder.failed() != 0) {
      std::lock_guard guard(*write_mutex);
      (void)socket->write_all(websocket::close_frame(decoder.failed()));
      socket->shutdown();
      return;
    }
    auto n = socket->read_some(buffer.data(), buffer.size());
    if (!n || *n == 0) {
      socket->shutdown();
      return;
    }
    decoder.feed(std::string_view(buffer.data(), *n));
  }
}

void serve_connection(Bridge& bridge, std::shared_ptr<platform::TcpStream> socket) {
  socket->set_read_timeout(head_timeout_seconds);
  std::string data;
  std::vector<char> buffer(8192);
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > http::max_head_bytes) return send_plain(*socket, 431, "Request Header Fields Too Large");
    auto n = socket->read_some(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    data.append(buffer.data(), *n);
  }
  auto request = http::parse_request_head(std::string_view(data).substr(0, end));
  if (!request) return send_plain(*socket, 400, "Bad Request");
  // Only requests addressed to the bridge itself (no other host name).
  if (request->header("host") != bridge.host_value) return send_plain(*socket, 421, "Misdirected Request");
  if (request->method != "GET") return send_plain(*socket, 405, "Method Not Allowed");

  if (request->path() == "/ws") {
    const auto token = request->query("token");
    const bool allowed = token && same_secret(*token, bridge.token) && request->header("origin") == bridge.origin;
    const bool upgrade = http::header_has_token(request->header("connection").value_or(""), "upgrade") &&
                         http::header_has_token(request->header("upgrade").value_or(""), "websocket") &&
                         request->header("sec-websocket-version") == "13" && request->header("sec-websocket-key");
    if (!allowed) return send_plain(*socket, 403, "Forbidden");
    if (!upgrade) return send_plain(*socket, 400, "Bad Request");
    return serve_websocket(bridge, socket, *request, data.substr(end + 4));
  }

  auto page = serve_asset(*bridge.assets, request->path(), bridge.ws_origin);
  if (!page) return send_plain(*socket, 500, "Internal Server Error");
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", page->content_type}};
  headers.insert(headers.end(), page->headers.begin(), page->headers.end());
  (void)socket->write_all(http::response(200, "OK", headers, page->body));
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

  std::printf("listening http://%s/?token=%s\n", bridge.host_value.c_str(), bridge.token.c_str());
  std::fflush(stdout);

  std::thread([listener = std::move(*listener)]() mutable {
    for (;;) {
      auto socket = listener.accept();
      if (!socket) continue;
      auto shared = std::make_shared<platform::TcpStream>(std::move(*socket));
      std::thread([shared] { serve_connection(bridge, shared); }).detach();
    }
  }).detach();
  bridge.loop.run_loop();
  exit_app(bridge.managed.get(), 0);
}

}  // namespace vexlo
