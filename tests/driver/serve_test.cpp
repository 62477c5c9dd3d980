// vexlo-driver --serve under load from outside: connections that end give
// their sockets back, the number served at once is bounded, and neither a
// lack of descriptors nor a refused thread stops the bridge.
#include "driver/serve.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "driver/websocket.h"
#include "platform/tcp.h"
#include "support/driver_process.h"
#include "support/pids_limit.h"
#include "support/processes.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
using namespace std::chrono_literals;
using platform::TcpStream;

// vexlo-driver --serve with its port and token.
class ServeTest : public ::testing::Test {
 protected:
  // If the first line is not the listening line within 60s, port_ stays 0, and each test asserts
  // against that before doing anything.
  ServeTest() : driver_(test::xdg_env(dir_), {"--serve", "--memory-credentials"}) {
    const auto line = driver_.read_line(60s);
    const std::string prefix = "listening http://127.0.0.1:";
    if (!line || !line->starts_with(prefix)) return;
    const auto query = line->find("/?token=");
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size(), query - prefix.size())));
    // Skipping the 8 characters of "/?token=" leaves the token, "abc" in the example above.
    token_ = line->substr(query + 8);
  }

  // Each test ends by asking the driver to exit and waiting up to 60s for it.
  ~ServeTest() override {
    driver_.signal(SIGTERM);
    driver_.wait_exit(60s);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  TcpStream connect() {
    auto s = platform::connect_loopback(port_);
    EXPECT_TRUE(s) << "connect";
    // A failed connect records a test failure and returns a default-constructed stream rather than
    // aborting the test.
    if (!s) return {};
    // The read timeout keeps a silent server from hanging the test.
    s->set_read_timeout(60);
    return std::move(*s);
  }

  // Sends `request` on a new connection and answers the status line.
  std::string status_of(const std::string& request) {
    TcpStream s = connect();
    if (!s.write_all(request)) return "";
    std::string head;
    char c = 0;
    // Reads one byte at a time up to the first '\r', so only the status line is kept, capped at
    // 200 bytes; EOF or an error returns what was read, "" if the server closes at once.
    while (head.size() < 200) {
      auto n = s.read_some(&c, 1);
      if (!n || *n == 0 || c == '\r') break;
      head.push_back(c);
    }
    return head;
  }

  std::string get_page() { return status_of("GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"); }

  // Waits until the page is served again (bounded).
  bool page_served_again() {
    // Polls every 50ms for up to 60s, since slots and descriptors may be released some time after
    // clients go away.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (get_page() == "HTTP/1.1 200 OK") return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  test::TempDir dir_;
  test::DriverProcess driver_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// A masked client frame.
std::string client_frame(websocket::Opcode opcode, std::string_view payload) {
  // The first byte sets the FIN bit and the opcode.
  std::string out{static_cast<char>(0x80 | static_cast<int>(opcode))};
  const std::string mask = "\x11\x22\x33\x44";
  // Lengths under 126 fit the 7-bit field beside the mask bit; longer ones use 126 and a 16-bit
  // big-endian length, e.g. 300 gives 0xFE, 0x01, 0x2C, so payloads must stay under 65536 bytes.
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  }
  out += mask;
  // Client frames must be masked: byte i is XORed with mask byte i % 4.
  for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return out;
}

bool read_exact(TcpStream& s, std::string& out, std::size_t n) {
  out.resize(n);
  std::size_t done = 0;
  while (done < n) {
    auto r = s.read_some(out.data() + done, n - done);
    if (!r || *r == 0) return false;
    done += *r;
  }
  return true;
}

// The payload of the next (unmasked) server frame.
std::optional<std::string> read_frame(TcpStream& s) {
  std::string head;
  if (!read_exact(s, head, 2)) return std::nullopt;
  // The opcode in head[0] is ignored, so a close frame is read like any other; 126 means a 2-byte
  // length follows and 127 an 8-byte one, both big-endian.
  std::size_t n = static_cast<unsigned char>(head[1]) & 0x7f;
  if (n >= 126) {
    std::string ext;
    if (!read_exact(s, ext, n == 126 ? 2 : 8)) return std::nullopt;
    n = 0;
    for (char c : ext) n = (n << 8) | static_cast<unsigned char>(c);
  }
  std::string payload;
  if (!read_exact(s, payload, n)) return std::nullopt;
  return payload;
}

// Opens a WebSocket, makes one call and closes it as a browser does.
void one_call_and_close(TcpStream s, const std::string& host, const std::string& token, int id) {
  ASSERT_TRUE(s.write_all("GET /ws?token=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
  std::string head;
  // Reads byte by byte until the blank line so no frame bytes after the head are consumed.
  while (head.find("\r\n\r\n") == std::string::npos) {
    char c = 0;
    auto n = s.read_some(&c, 1);
    ASSERT_TRUE(n && *n == 1) << head;
    head.push_back(c);
  }
  ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
  const std::string call = R"({"id":)" + std::to_string(id) + R"(,"cmd":"settings_read"})";
  ASSERT_TRUE(s.write_all(client_frame(websocket::Opcode::text, call)));
  const auto reply = read_frame(s);
  ASSERT_TRUE(reply);
  // The reply must carry the id of the call it answers.
  EXPECT_EQ(json::parse(*reply)["id"], id);
  // A close frame carrying a two-byte status code, which the bridge is expected to answer with its
  // own close.
  ASSERT_TRUE(s.write_all(client_frame(websocket::Opcode::close, "\x03\xe8")));
  EXPECT_TRUE(read_frame(s));  // the bridge's close
}

TEST_F(ServeTest, EndedConnectionsGiveTheirSocketsBack) {
  ASSERT_NE(port_, 0);
  ASSERT_EQ(get_page(), "HTTP/1.1 200 OK");
  // The baseline is taken after one page has been served.
  const long before = test::open_descriptors(driver_.pid());
  for (int i = 0; i < 30; ++i) one_call_and_close(connect(), host(), token_, i);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Polls because the driver may release a socket only after the client has seen its close.
  while (test::open_descriptors(driver_.pid()) > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(test::open_descriptors(driver_.pid()), before);
}

TEST_F(ServeTest, ConnectionsAreBounded) {
  ASSERT_NE(port_, 0);
  std::vector<TcpStream> idle;
  // 64 connections that send nothing; the test expects them to fill the driver's slots so a
  // further request is answered 503.
  for (int i = 0; i < 64; ++i) idle.push_back(connect());
  // Every one of them is taken before the next is refused.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::string refused;
  // Polls because the driver may not yet have taken every idle connection.
  while ((refused = get_page()) != "HTTP/1.1 503 Service Unavailable" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable");
  // Closing the idle connections frees their slots.
  idle.clear();
  EXPECT_TRUE(page_served_again());
}

// CPU time of a process so far, in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The command name in parentheses may hold spaces, so parsing starts after the last ')' and its
  // space, at field 3.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 of /proc/<pid>/stat are utime and stime in clock ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(ServeTest, OutOfDescriptorsTheBridgeWaitsAndRecovers) {
  ASSERT_NE(port_, 0);
  ASSERT_EQ(get_page(), "HTTP/1.1 200 OK");
  // Four descriptors left (the soft limit only: raising it back needs nothing).
  rlimit old{};
  ASSERT_EQ(::prlimit(driver_.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  // The soft limit is set to the current open count plus 4, and the hard limit is kept, so the
  // process may raise it back.
  const rlimit few{static_cast<rlim_t>(test::open_descriptors(driver_.pid()) + 4), old.rlim_max};
  ASSERT_EQ(::prlimit(driver_.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<TcpStream> held;
  // Twelve connections, more than the four free descriptors.
  for (int i = 0; i < 12; ++i) held.push_back(connect());
  // While connections wait for a descriptor the bridge does not spin.
  std::this_thread::sleep_for(200ms);
  const long ticks = cpu_ticks(driver_.pid());
  std::this_thread::sleep_for(1s);
  // The driver must use under half a second of CPU in one second of wall time.
  EXPECT_LT(cpu_ticks(driver_.pid()) - ticks, ::sysconf(_SC_CLK_TCK) / 2);
  held.clear();
  EXPECT_TRUE(page_served_again());
  // Restores the original limits for the rest of the process's life.
  ASSERT_EQ(::prlimit(driver_.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
}

TEST_F(ServeTest, ARefusedThreadRefusesOnlyThatConnection) {
  ASSERT_NE(port_, 0);
  // The test is skipped where no pids cgroup can be made.
  test::PidsLimit limit(driver_.pid());
  if (!limit.ok()) GTEST_SKIP() << "no pids cgroup can be made here";
  limit.freeze();
  // While the limit is frozen a new connection is expected to get 503; once the limit is lifted
  // the page must be served again.
  EXPECT_EQ(get_page(), "HTTP/1.1 503 Service Unavailable");
  limit.lift();
  EXPECT_TRUE(page_served_again());
}

}  // namespace
}  // namespace vexlo
