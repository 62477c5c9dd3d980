#include "platform/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/os_error.h"

namespace vexlo::platform {

// The moved-from stream keeps -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // Without the self check, a self-move would close the descriptor and then keep the closed
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, int> TcpStream::read_some(char* buffer, std::size_t size) {
  if (fd_ < 0) return std::unexpected(EBADF);
  for (;;) {
    // One call may return fewer bytes than `size`; a return of 0 is the peer's orderly end.
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<void, int> TcpStream::write_all(std::string_view data) {
  if (fd_ < 0) return std::unexpected(EBADF);
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, whose
    // default action ends the process. A partial send is retried from where it stopped: 10 bytes
    // with 4 sent leave 6 for the next pass.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void TcpStream::set_read_timeout(int seconds) {
  timeval tv{};
  // tv_usec stays 0, so the limit is whole seconds; an all-zero timeval is the socket's "no
  // limit".
  tv.tv_sec = seconds;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpStream::shutdown() {
  // The descriptor stays open, so close or the destructor must still release it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpStream::close() {
  // fd_ becomes -1 before the close, so later calls report EBADF.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

namespace {
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}
}  // namespace

std::expected<TcpListener, std::string> TcpListener::listen_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + os_error_text(errno));
  // Port 0 lets the kernel choose a free port; getsockname below reads back the one it chose.
  sockaddr_in addr = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    // errno is saved first because close could overwrite it.
    const int error = errno;
    ::close(fd);
    return std::unexpected("listen on 127.0.0.1: " + os_error_text(error));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return TcpListener(fd, ntohs(addr.sin_port));
}

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<TcpStream, int> TcpListener::accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return TcpStream(fd);
    // ECONNABORTED means a queued connection went away before it was taken; the loop waits for the
    // next one.
    if (errno != EINTR && errno != ECONNABORTED) return std::unexpected(errno);
  }
}

std::expected<TcpStream, int> connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return TcpStream(fd);
}

}  // namespace vexlo::platform
