#pragma once
// TCP on the loopback interface, for the test bridge of vexlo-driver.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vexlo::platform {

// One connected socket; closed when destroyed.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  bool valid() const { return fd_ >= 0; }
  // Reads at most `size` bytes; 0 at the end of the stream; the error is
  // the errno value.
  std::expected<std::size_t, int> read_some(char* buffer, std::size_t size);
  // Writes all of `data`.
  std::expected<void, int> write_all(std::string_view data);
  // Gives up on a read that waits longer than `seconds` (0: no limit).
  void set_read_timeout(int seconds);
  // Ends both directions; a blocked read returns.
  void shutdown();
  // Closes the socket now; later reads and writes fail with EBADF.
  void close();

 private:
  int fd_ = -1;
};

class TcpListener {
 public:
  // Listens on 127.0.0.1 at an ephemeral port.
  static std::expected<TcpListener, std::string> listen_loopback();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  std::uint16_t port() const { return port_; }
  // The next connection; the error is the errno value (EMFILE when this
  // program has no descriptor left: the connection waits in the queue).
  std::expected<TcpStream, int> accept();

 private:
  TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Connects to 127.0.0.1:`port`.
std::expected<TcpStream, int> connect_loopback(std::uint16_t port);

}  // namespace vexlo::platform
