#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/os_error.h"
#include "platform/fs.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view magic = "VXL1";
constexpr std::string_view lock_name = "instance.lock";
constexpr std::string_view socket_name = "instance.sock";
constexpr char ack_byte = 'k';
constexpr int listen_backlog = 16;
constexpr std::chrono::milliseconds retry_pause{20};

void put_u32(std::string& out, std::uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool get_bytes(std::string_view& in, std::string& out) {
  std::uint32_t n = 0;
  if (!get_u32(in, n) || in.size() < n) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

// A file descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string os_failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

// The folder exists, is a real folder of this user, and nobody else may
// enter it.
std::expected<Fd, std::string> open_private_dir(const fs::path& dir) {
  if (auto made = create_private_dirs(dir); !made) {
    return std::unexpected("cannot create " + dir.string() + ": " + os_error_text(made.error()));
  }
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(os_failure("cannot open " + dir.string()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_failure("cannot inspect " + dir.string()));
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(os_failure("cannot make " + dir.string() + " private"));
  }
  return fd;
}

// The socket's address; through /proc when the path is too long for one.
sockaddr_un socket_address(const fs::path& dir, int dir_fd, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / socket_name).native();
  if (path.size() >= sizeof(addr.sun_path)) {
    path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + std::string(socket_name);
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return addr;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it shuts its side; nullopt past `limit`,
// on a time-out or an error.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

class UnixInstanceServer : public InstanceServer {
 public:
  UnixInstanceServer(Fd dir, Fd lock, Fd listener, Fd stop_read, Fd stop_write, std::chrono::milliseconds io_timeout)
      : dir_(std::move(dir)),
        lock_(std::move(lock)),
        listener_(std::move(listener)),
        stop_read_(std::move(stop_read)),
        stop_write_(std::move(stop_write)),
        io_timeout_(io_timeout) {
    thread_ = std::thread([this] { serve(); });
  }

  ~UnixInstanceServer() override {
    // Closing the pipe's writing end wakes the thread.
    stop_write_.reset();
    thread_.join();
    // The socket goes before the lock, so the next first instance never
    // removes a socket that is still ours.
    ::unlinkat(dir_.get(), std::string(socket_name).c_str(), 0);
  }

  void set_handler(Handler handler) override {
    std::deque<LaunchRequest> early;
    {
      std::lock_guard guard(mutex_);
      handler_ = handler;
      early.swap(early_);
    }
    for (auto& request : early) handler(std::move(request));
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      if (auto request = receive(peer.get())) deliver(std::move(*request));
    }
  }

  std::optional<LaunchRequest> receive(int fd) const {
    if (!same_user(fd)) return std::nullopt;
    set_timeouts(fd, io_timeout_);
    auto bytes = read_to_end(fd, max_launch_request_bytes);
    if (!bytes) return std::nullopt;
    auto request = decode_launch_request(*bytes);
    if (!request) return std::nullopt;
    const char ack = ack_byte;
    (void)write_all(fd, std::string_view(&ack, 1));
    return std::move(*request);
  }

  void deliver(LaunchRequest request) {
    Handler handler;
    {
      std::lock_guard guard(mutex_);
      if (!handler_) {
        if (early_.size() < max_early_launch_requests) early_.push_back(std::move(request));
        return;
      }
      handler = handler_;
    }
    handler(std::move(request));
  }

  Fd dir_;
  Fd lock_;
  Fd listener_;
  Fd stop_read_;
  Fd stop_write_;
  std::chrono::milliseconds io_timeout_;
  std::mutex mutex_;
  Handler handler_;
  std::deque<LaunchRequest> early_;
  std::thread thread_;
};

// Holding the lock: no other instance runs, so whatever socket is there is
// left from a crash.
std::expected<std::unique_ptr<InstanceServer>, std::string> listen_as_first(const SingleInstanceOptions& options,
                                                                            Fd dir, Fd lock) {
  ::unlinkat(dir.get(), std::string(socket_name).c_str(), 0);
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(os_failure("cannot make the instance socket"));
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(options.dir, dir.get(), length);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    return std::unexpected(os_failure("cannot bind the instance socket"));
  }
  if (::listen(listener.get(), listen_backlog) != 0) {
    return std::unexpected(os_failure("cannot listen on the instance socket"));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return std::unexpected(os_failure("cannot make a pipe"));
  return std::make_unique<UnixInstanceServer>(std::move(dir), std::move(lock), std::move(listener), Fd(stop[0]),
                                              Fd(stop[1]), options.io_timeout);
}

enum class HandOver { done, not_listening, failed };

HandOver hand_over(const SingleInstanceOptions& options, int dir_fd, const std::string& message, std::string& error) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = os_failure("cannot make a socket");
    return HandOver::failed;
  }
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(options.dir, dir_fd, length);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::not_listening;
    error = os_failure("cannot reach the running instance");
    return HandOver::failed;
  }
  if (!same_user(fd.get())) {
    error = "the instance socket belongs to another user";
    return HandOver::failed;
  }
  set_timeouts(fd.get(), options.io_timeout);
  char ack = 0;
  if (!write_all(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0 || ::recv(fd.get(), &ack, 1, 0) != 1 ||
      ack != ack_byte) {
    error = "the running instance did not take the launch";
    return HandOver::failed;
  }
  return HandOver::done;
}

}  // namespace

std::string encode_launch_request(const LaunchRequest& request) {
  std::string out(magic);
  std::string_view cwd = request.cwd;
  const std::size_t head = magic.size() + 4 + 4;
  if (head + cwd.size() > max_launch_request_bytes) cwd = cwd.substr(0, max_launch_request_bytes - head);
  put_u32(out, static_cast<std::uint32_t>(cwd.size()));
  out.append(cwd);
  std::vector<std::string_view> args;
  std::size_t size = out.size() + 4;
  for (const auto& arg : request.args) {
    if (args.size() == max_launch_request_args) break;
    if (size + 4 + arg.size() > max_launch_request_bytes) break;
    size += 4 + arg.size();
    args.push_back(arg);
  }
  put_u32(out, static_cast<std::uint32_t>(args.size()));
  for (auto arg : args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out.append(arg);
  }
  return out;
}

std::expected<LaunchRequest, std::string> decode_launch_request(std::string_view bytes) {
  if (bytes.size() > max_launch_request_bytes) return std::unexpected("launch request too large");
  if (!bytes.starts_with(magic)) return std::unexpected("not a launch request");
  bytes.remove_prefix(magic.size());
  LaunchRequest request;
  std::uint32_t count = 0;
  if (!get_bytes(bytes, request.cwd) || !get_u32(bytes, count)) return std::unexpected("launch request cut short");
  if (count > max_launch_request_args) return std::unexpected("launch request has too many arguments");
  request.args.resize(count);
  for (auto& arg : request.args) {
    if (!get_bytes(bytes, arg)) return std::unexpected("launch request cut short");
  }
  if (!bytes.empty()) return std::unexpected("launch request has trailing bytes");
  return request;
}

std::expected<std::variant<std::unique_ptr<InstanceServer>, HandedOver>, std::string> claim_single_instance(
    const SingleInstanceOptions& options, const LaunchRequest& self) {
  auto dir = open_private_dir(options.dir);
  if (!dir) return std::unexpected(dir.error());
  const std::string message = encode_launch_request(self);
  const auto deadline = std::chrono::steady_clock::now() + options.connect_wait;
  for (;;) {
    Fd lock(::openat(dir->get(), std::string(lock_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return std::unexpected(os_failure("cannot open the instance lock"));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto server = listen_as_first(options, std::move(*dir), std::move(lock));
      if (!server) return std::unexpected(server.error());
      return std::move(*server);
    }
    if (errno != EWOULDBLOCK) return std::unexpected(os_failure("cannot take the instance lock"));
    std::string error;
    switch (hand_over(options, dir->get(), message, error)) {
      case HandOver::done:
        return HandedOver{};
      case HandOver::failed:
        return std::unexpected(error);
      case HandOver::not_listening:
        break;
    }
    // The lock's holder is starting and not listening yet, or has just
    // ended: ask again in a moment.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("the running instance does not answer");
    std::this_thread::sleep_for(retry_pause);
  }
}

std::string current_dir_bytes() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > 1'048'576) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vexlo::platform
