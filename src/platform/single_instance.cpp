#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

using Clock = std::chrono::steady_clock;

std::string os_failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

InstanceError files_error(std::string cause, const fs::path& dir) {
  return InstanceError{InstanceError::Kind::files, std::move(cause), dir};
}

// The folder exists, is a real folder of this user, and nobody else may
// enter it.
std::expected<Fd, InstanceError> open_private_dir(const fs::path& dir) {
  if (auto made = create_private_dirs(dir); !made) {
    return std::unexpected(files_error("cannot create " + dir.string() + ": " + os_error_text(made.error()), dir));
  }
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(files_error(os_failure("cannot open " + dir.string()), dir));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(files_error(os_failure("cannot inspect " + dir.string()), dir));
  }
  if (st.st_uid != ::geteuid()) return std::unexpected(files_error(dir.string() + " belongs to another user", dir));
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(files_error(os_failure("cannot make " + dir.string() + " private"), dir));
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

// Lets each blocking call on `fd` wait until `deadline` at most; false when
// it has passed.
bool set_deadline(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!set_deadline(fd, deadline)) return false;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The lock is an open-file lock (F_OFD_*): like flock's it belongs to the
// open file and ends with it, and unlike flock's it can be looked at without
// taking it.
struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

// True when this open file now holds the lock, false when another holds it.
std::expected<bool, int> take_lock(int fd) {
  struct flock lock = whole_file_lock();
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return std::unexpected(errno);
}

// True when another open file holds the lock.
std::expected<bool, int> lock_taken(int fd) {
  struct flock lock = whole_file_lock();
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return std::unexpected(errno);
  return lock.l_type != F_UNLCK;
}

// One peer of the first instance: the bytes so far and the time by which
// all of them must have come.
struct Peer {
  Fd fd;
  std::string bytes;
  Clock::time_point deadline;
};

enum class PeerState { reading, complete, failed };

// Takes what the peer has sent without waiting for more; complete once it
// has shut its side.
PeerState read_available(Peer& peer) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(peer.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (peer.bytes.size() + static_cast<std::size_t>(n) > max_launch_request_bytes) return PeerState::failed;
      peer.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return PeerState::complete;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? PeerState::reading : PeerState::failed;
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
  // One thread hears every peer: each is read as far as it has sent, and
  // dropped when its deadline passes before it is done.
  void serve() {
    std::vector<Peer> peers;
    std::vector<pollfd> fds;
    for (;;) {
      const bool room = peers.size() < max_launch_connections;
      fds.assign({{stop_read_.get(), POLLIN, 0}, {room ? listener_.get() : -1, POLLIN, 0}});
      auto next_deadline = Clock::time_point::max();
      for (const auto& peer : peers) {
        fds.push_back({peer.fd.get(), POLLIN, 0});
        next_deadline = std::min(next_deadline, peer.deadline);
      }
      int timeout = -1;
      if (!peers.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[0].revents != 0) return;

      std::vector<LaunchRequest> arrived;
      const auto now = Clock::now();
      std::size_t kept = 0;
      for (std::size_t i = 0; i < peers.size(); ++i) {
        PeerState state = fds[2 + i].revents != 0 ? read_available(peers[i]) : PeerState::reading;
        if (state == PeerState::complete) {
          if (auto request = answer(peers[i])) arrived.push_back(std::move(*request));
          continue;
        }
        if (state == PeerState::failed || now >= peers[i].deadline) continue;
        if (kept != i) peers[kept] = std::move(peers[i]);
        ++kept;
      }
      peers.resize(kept);
      if (room && (fds[1].revents & POLLIN) != 0) accept_peers(peers);
      for (auto& request : arrived) deliver(std::move(request));
    }
  }

  void accept_peers(std::vector<Peer>& peers) const {
    while (peers.size() < max_launch_connections) {
      Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer) {
        // Out of descriptors or memory: the connection stays queued, and is
        // tried again after a pause rather than at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(retry_pause);
        }
        return;
      }
      if (!same_user(peer.get())) continue;
      peers.push_back(Peer{std::move(peer), {}, Clock::now() + io_timeout_});
    }
  }

  // A whole message: decoded and, when it is a launch, acknowledged.
  static std::optional<LaunchRequest> answer(Peer& peer) {
    auto request = decode_launch_request(peer.bytes);
    if (!request) return std::nullopt;
    const char ack = ack_byte;
    (void)::send(peer.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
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
std::expected<std::unique_ptr<InstanceServer>, InstanceError> listen_as_first(const SingleInstanceOptions& options,
                                                                              Fd dir, Fd lock) {
  const fs::path socket_path = options.dir / socket_name;
  ::unlinkat(dir.get(), std::string(socket_name).c_str(), 0);
  // Non-blocking: the serving thread accepts until the queue is empty.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return std::unexpected(files_error(os_failure("cannot make the instance socket"), options.dir));
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(options.dir, dir.get(), length);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    return std::unexpected(
        files_error(os_failure("cannot make the instance socket " + socket_path.string()), options.dir));
  }
  if (::listen(listener.get(), listen_backlog) != 0) {
    return std::unexpected(files_error(os_failure("cannot listen on " + socket_path.string()), options.dir));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return std::unexpected(files_error(os_failure("cannot make a pipe"), options.dir));
  return std::make_unique<UnixInstanceServer>(std::move(dir), std::move(lock), std::move(listener), Fd(stop[0]),
                                              Fd(stop[1]), options.io_timeout);
}

enum class HandOver { done, not_listening, failed };

HandOver hand_over(const SingleInstanceOptions& options, int dir_fd, const std::string& message, InstanceError& error) {
  const fs::path socket_path = options.dir / socket_name;
  const fs::path lock_path = options.dir / lock_name;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = files_error(os_failure("cannot make a socket"), options.dir);
    return HandOver::failed;
  }
  const auto deadline = Clock::now() + options.io_timeout;
  // Also bounds the wait of a connect to a full queue.
  set_deadline(fd.get(), deadline);
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(options.dir, dir_fd, length);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::not_listening;
    error = errno == EAGAIN
                ? InstanceError{InstanceError::Kind::no_answer, "the running instance does not answer", lock_path}
                : files_error(os_failure("cannot reach " + socket_path.string()), options.dir);
    return HandOver::failed;
  }
  if (!same_user(fd.get())) {
    error = files_error(socket_path.string() + " belongs to another user", options.dir);
    return HandOver::failed;
  }
  char ack = 0;
  bool answered = write_all(fd.get(), message, deadline) && ::shutdown(fd.get(), SHUT_WR) == 0;
  answered = answered && set_deadline(fd.get(), deadline) && ::recv(fd.get(), &ack, 1, 0) == 1 && ack == ack_byte;
  if (!answered) {
    error = {InstanceError::Kind::no_answer, "the running instance did not take the launch", lock_path};
    return HandOver::failed;
  }
  return HandOver::done;
}

using Found = std::variant<std::unique_ptr<InstanceServer>, HandedOver, NoInstance>;

// Hands `self` over to a listening instance; otherwise looks at the lock:
// free, it is taken (`take` true, this process serves) or reported as
// NoInstance; held by an instance that does not listen yet, the hand-over is
// tried again until options.connect_wait has passed.
std::expected<Found, InstanceError> find_instance(const SingleInstanceOptions& options, const LaunchRequest& self,
                                                  bool take) {
  auto dir = open_private_dir(options.dir);
  if (!dir) return std::unexpected(dir.error());
  const std::string message = encode_launch_request(self);
  const fs::path lock_path = options.dir / lock_name;
  const auto deadline = Clock::now() + options.connect_wait;
  for (;;) {
    InstanceError error;
    switch (hand_over(options, dir->get(), message, error)) {
      case HandOver::done:
        return HandedOver{};
      case HandOver::failed:
        return std::unexpected(std::move(error));
      case HandOver::not_listening:
        break;
    }
    Fd lock(::openat(dir->get(), std::string(lock_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return std::unexpected(files_error(os_failure("cannot open " + lock_path.string()), options.dir));
    auto checked = take ? take_lock(lock.get()) : lock_taken(lock.get());
    if (!checked) {
      return std::unexpected(
          files_error("cannot check " + lock_path.string() + ": " + os_error_text(checked.error()), options.dir));
    }
    const bool free = take ? *checked : !*checked;
    if (free) {
      if (!take) return NoInstance{};
      auto server = listen_as_first(options, std::move(*dir), std::move(lock));
      if (!server) return std::unexpected(server.error());
      return std::move(*server);
    }
    // The lock's holder is starting and not listening yet, or has just
    // ended: ask again in a moment.
    if (Clock::now() >= deadline) {
      return std::unexpected(
          InstanceError{InstanceError::Kind::no_answer, "the running instance does not answer", lock_path});
    }
    std::this_thread::sleep_for(retry_pause);
  }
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

std::expected<std::variant<std::unique_ptr<InstanceServer>, HandedOver>, InstanceError> claim_single_instance(
    const SingleInstanceOptions& options, const LaunchRequest& self) {
  auto found = find_instance(options, self, true);
  if (!found) return std::unexpected(std::move(found.error()));
  if (std::holds_alternative<HandedOver>(*found)) return HandedOver{};
  return std::move(std::get<std::unique_ptr<InstanceServer>>(*found));
}

std::expected<std::variant<HandedOver, NoInstance>, InstanceError> hand_over_to_running(
    const SingleInstanceOptions& options, const LaunchRequest& self) {
  auto found = find_instance(options, self, false);
  if (!found) return std::unexpected(std::move(found.error()));
  if (std::holds_alternative<HandedOver>(*found)) return HandedOver{};
  return NoInstance{};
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
