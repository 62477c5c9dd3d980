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
#include <string>
#include <thread>
#include <utility>

#include "base/os_error.h"
#include "base/u32_le.h"
#include "platform/data_folder_lock.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/fs_at.h"
#include "platform/process.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view magic = "VXL1";
constexpr std::string_view lock_name = "instance.lock";
constexpr std::string_view socket_name = "instance.sock";
constexpr char ack_byte = 'k';
constexpr int listen_backlog = 16;
constexpr std::chrono::milliseconds retry_pause{20};

bool get_bytes(std::string_view& in, std::string& out) {
  std::uint32_t n = 0;
  if (!get_u32(in, n) || in.size() < n) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

using Clock = std::chrono::steady_clock;

std::string os_failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

InstanceError files_error(std::string cause, const fs::path& dir) {
  return InstanceError{InstanceError::Kind::files, std::move(cause), dir, {}};
}

// The folder exists, is a real folder of this user, and nobody else may
// enter it.
std::expected<UniqueFd, InstanceError> open_private_dir(const fs::path& dir) {
  if (auto made = create_private_dirs(dir); !made) {
    return std::unexpected(files_error("cannot create " + dir.string() + ": " + os_error_text(made.error()), dir));
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(files_error(os_failure("cannot open " + dir.string()), dir));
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

// How an exchange with a peer went.
enum class Sent { ok, closed, timed_out };

Sent io_failure() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT ? Sent::timed_out : Sent::closed;
}

Sent write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!set_deadline(fd, deadline)) return Sent::timed_out;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_failure();
    if (n == 0) return Sent::closed;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Sent::ok;
}

// The acknowledgement of a launch: ok when it came, closed when the peer
// hung up without it.
Sent read_ack(int fd, Clock::time_point deadline) {
  for (;;) {
    if (!set_deadline(fd, deadline)) return Sent::timed_out;
    char ack = 0;
    const ssize_t n = ::recv(fd, &ack, 1, 0);
    if (n == 1) return ack == ack_byte ? Sent::ok : Sent::closed;
    if (n == 0) return Sent::closed;
    if (errno != EINTR) return io_failure();
  }
}

// One peer of the first instance: the bytes so far, when it was taken and
// the time by which all of its bytes must have come.
struct Peer {
  UniqueFd fd;
  std::string bytes;
  Clock::time_point since;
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

// Where a peer waiting in the queue finds room: with a slot free, at once;
// with every slot taken, in place of the peer heard longest once that one
// has had min_launch_peer_time. That peer (none with a slot free) and when.
struct Room {
  std::vector<Peer>::iterator replaces;
  Clock::time_point from;
};

Room room_for_next(std::vector<Peer>& peers) {
  if (peers.size() < max_launch_connections) return {peers.end(), Clock::time_point::min()};
  const auto oldest =
      std::min_element(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.since < b.since; });
  return {oldest, oldest->since + min_launch_peer_time};
}

InstanceError data_folder_error(std::string cause, const fs::path& data_dir) {
  return InstanceError{InstanceError::Kind::data_folder, std::move(cause), data_dir, {}};
}

// The data folder's lock, looked at (or taken), or why it could not be.
std::expected<DataFolderLook, InstanceError> check_data_lock(const fs::path& data_dir, bool take) {
  auto look = look_at_data_folder(data_dir, take);
  if (!look) return std::unexpected(data_folder_error(std::move(look.error()), data_dir));
  return std::move(*look);
}

class UnixInstanceServer : public InstanceServer {
 public:
  UnixInstanceServer(UniqueFd dir, UniqueFd lock, std::shared_ptr<DataFolderLock> data_lock, UniqueFd listener,
                     UniqueFd stop_read, UniqueFd stop_write, std::chrono::milliseconds io_timeout)
      : dir_(std::move(dir)),
        lock_(std::move(lock)),
        data_lock_(std::move(data_lock)),
        listener_(std::move(listener)),
        stop_read_(std::move(stop_read)),
        stop_write_(std::move(stop_write)),
        io_timeout_(io_timeout) {
    thread_ = std::thread([this] { serve(); });
  }

  // The locks go with the members, after the socket.
  ~UnixInstanceServer() override { stop_taking_launches(); }

  std::shared_ptr<DataFolderLock> data_folder() const override { return data_lock_; }

  void set_handler(Handler handler) override {
    std::deque<LaunchRequest> early;
    {
      std::lock_guard guard(mutex_);
      handler_ = handler;
      early.swap(early_);
    }
    for (auto& request : early) handler(std::move(request));
  }

  void stop_taking_launches() override {
    std::call_once(stopped_, [this] {
      // Closing the pipe's writing end wakes the thread, which lets go of
      // its peers unanswered.
      stop_write_ = UniqueFd();
      thread_.join();
      // The socket goes before the locks, so the next first instance never
      // removes a socket that is still ours; peers still queued on it are
      // refused, and try again.
      ::unlinkat(dir_.get(), std::string(socket_name).c_str(), 0);
      listener_ = UniqueFd();
    });
  }

 private:
  // One thread hears every peer: each is read as far as it has sent, and
  // dropped when its deadline passes before it is done.
  void serve() {
    // A termination signal is caught elsewhere; here it is seen as soon as
    // it is sent (answer).
    block_termination_signals();
    std::vector<Peer> peers;
    std::vector<pollfd> fds;
    for (;;) {
      const auto before = Clock::now();
      // With no room, the listener is heard again once there is.
      auto next_wake = Clock::time_point::max();
      for (const auto& peer : peers) next_wake = std::min(next_wake, peer.deadline);
      const auto room_from = room_for_next(peers).from;
      const bool room = room_from <= before;
      if (!room) next_wake = std::min(next_wake, room_from);
      fds.assign({{stop_read_.get(), POLLIN, 0}, {room ? listener_.get() : -1, POLLIN, 0}});
      for (const auto& peer : peers) fds.push_back({peer.fd.get(), POLLIN, 0});
      int timeout = -1;
      if (next_wake != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_wake - before).count();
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

  // True when a connection waits to be taken.
  bool someone_waits() const {
    pollfd waiting{listener_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
  }

  void accept_peers(std::vector<Peer>& peers) const {
    for (;;) {
      const auto now = Clock::now();
      if (const Room room = room_for_next(peers); room.replaces != peers.end()) {
        // Let go only for a peer that is there to take its place.
        if (room.from > now || !someone_waits()) return;
        peers.erase(room.replaces);
      }
      UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer.valid()) {
        // Out of descriptors or memory: the connection stays queued, and is
        // tried again after a pause rather than at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(retry_pause);
        }
        return;
      }
      if (!same_user(peer.get())) continue;
      peers.push_back(Peer{std::move(peer), {}, now, now + io_timeout_});
    }
  }

  // A whole message: decoded and, when it is a launch, acknowledged. Only a
  // launch whose peer got the acknowledgement is taken: one that has gone
  // tries again. A process asked to end takes none from the moment the
  // signal is sent (the quit that follows stops this server): its peers are
  // let go unanswered, and wait for it to be gone.
  static std::optional<LaunchRequest> answer(Peer& peer) {
    if (termination_requested()) return std::nullopt;
    auto request = decode_launch_request(peer.bytes);
    if (!request) return std::nullopt;
    const char ack = ack_byte;
    if (::send(peer.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return std::nullopt;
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

  UniqueFd dir_;
  UniqueFd lock_;
  std::shared_ptr<DataFolderLock> data_lock_;
  UniqueFd listener_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::chrono::milliseconds io_timeout_;
  std::mutex mutex_;
  Handler handler_;
  std::deque<LaunchRequest> early_;
  std::once_flag stopped_;
  std::thread thread_;
};

// Holding the locks: no other instance runs, so whatever socket is there is
// left from a crash.
std::expected<std::unique_ptr<InstanceServer>, InstanceError> listen_as_first(
    const SingleInstanceOptions& options, UniqueFd dir, UniqueFd lock, std::shared_ptr<DataFolderLock> data_lock) {
  const fs::path socket_path = options.dir / socket_name;
  ::unlinkat(dir.get(), std::string(socket_name).c_str(), 0);
  // Non-blocking: the serving thread accepts until the queue is empty.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid())
    return std::unexpected(files_error(os_failure("cannot make the instance socket"), options.dir));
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
  return std::make_unique<UnixInstanceServer>(std::move(dir), std::move(lock), std::move(data_lock),
                                              std::move(listener), UniqueFd(stop[0]), UniqueFd(stop[1]),
                                              options.io_timeout);
}

// One try at handing a launch over: taken; nothing listens there; the peer
// hung up without taking it (it is quitting, or let this launch go to make
// room); no answer (or no room in its queue) by the deadline; the deadline
// had passed before the try; or a fault that trying again would not mend.
enum class HandOver { done, not_listening, unanswered, timed_out, late, failed };

// Hands `message` to the instance listening in runtime folder `dir` (open as
// `dir_fd`); a fault is described in `error`, as a fault of `dir`.
HandOver hand_over(const fs::path& dir, int dir_fd, const std::string& message, Clock::time_point deadline,
                   InstanceError& error) {
  const fs::path socket_path = dir / socket_name;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = files_error(os_failure("cannot make a socket"), dir);
    return HandOver::failed;
  }
  // Also bounds the wait of a connect to a full queue, which waits for room.
  if (!set_deadline(fd.get(), deadline)) return HandOver::late;
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(dir, dir_fd, length);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::not_listening;
    if (errno == EAGAIN) return HandOver::timed_out;
    if (errno == EINTR) return HandOver::unanswered;
    error = files_error(os_failure("cannot reach " + socket_path.string()), dir);
    return HandOver::failed;
  }
  if (!same_user(fd.get())) {
    error = files_error(socket_path.string() + " belongs to another user", dir);
    return HandOver::failed;
  }
  // Waiting on an instance that is there: asked to end meanwhile, this
  // launch ends at once.
  const TerminationSignalsLetIn waits;
  Sent sent = write_all(fd.get(), message, deadline);
  if (sent == Sent::ok && ::shutdown(fd.get(), SHUT_WR) != 0) sent = Sent::closed;
  if (sent == Sent::ok) sent = read_ack(fd.get(), deadline);
  switch (sent) {
    case Sent::ok:
      return HandOver::done;
    case Sent::closed:
      return HandOver::unanswered;
    case Sent::timed_out:
      break;
  }
  return HandOver::timed_out;
}

using Found = std::variant<std::unique_ptr<InstanceServer>, HandedOver, NoInstance>;

// Hands `self` to the instance that holds the data folder, which runs in
// runtime folder `holder` (its record).
HandOver hand_over_to_holder(const fs::path& holder, const std::string& message, Clock::time_point deadline,
                             InstanceError& error) {
  UniqueFd dir(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    // Not made yet, or gone with its instance.
    if (errno == ENOENT) return HandOver::not_listening;
    error = files_error(os_failure("cannot open " + holder.string()), holder);
    return HandOver::failed;
  }
  return hand_over(holder, dir.get(), message, deadline, error);
}

// Hands `self` over to the instance of this runtime folder, or else to the
// instance that holds the data folder; with both locks free, they are taken
// (`take` true, this process serves) or NoInstance is reported. An instance
// that holds a lock but does not take the launch (it is starting, busy with
// other peers or quitting) is tried again until options.launch_wait has
// passed.
std::expected<Found, InstanceError> find_instance(const SingleInstanceOptions& options, const LaunchRequest& self,
                                                  bool take) {
  auto dir = open_private_dir(options.dir);
  if (!dir) return std::unexpected(dir.error());
  const std::string message = encode_launch_request(self);
  const fs::path lock_path = options.dir / lock_name;
  const fs::path data_lock_path = options.data_dir / data_folder_lock_name;
  const auto deadline = Clock::now() + options.launch_wait;
  const auto no_answer = [](std::string cause, fs::path path) {
    return InstanceError{InstanceError::Kind::no_answer, std::move(cause), std::move(path), {}};
  };
  const auto in_use = [&](std::string cause, std::string holder = {}) {
    return InstanceError{InstanceError::Kind::data_in_use, std::move(cause), options.data_dir, std::move(holder)};
  };
  // Why this launch is waiting: what it reports when its time is up.
  std::optional<InstanceError> waiting;
  for (;;) {
    if (waiting) {
      const auto now = Clock::now();
      if (now >= deadline) return std::unexpected(std::move(*waiting));
      const TerminationSignalsLetIn waits;
      std::this_thread::sleep_for(std::min<Clock::duration>(retry_pause, deadline - now));
    }
    InstanceError error;
    switch (hand_over(options.dir, dir->get(), message, deadline, error)) {
      case HandOver::done:
        return HandedOver{};
      case HandOver::failed:
        return std::unexpected(std::move(error));
      case HandOver::late:
        if (waiting) return std::unexpected(std::move(*waiting));
        [[fallthrough]];
      case HandOver::timed_out:
        return std::unexpected(no_answer("the running instance did not take the launch", lock_path));
      case HandOver::unanswered:
        waiting = no_answer("the running instance did not take the launch", lock_path);
        continue;
      case HandOver::not_listening:
        break;
    }
    UniqueFd lock = open_lock_file_at(dir->get(), lock_name, O_RDWR | O_CREAT);
    if (!lock.valid()) return std::unexpected(files_error(lock_file_open_failure(lock_path), options.dir));
    auto checked = take ? take_open_file_lock(lock.get()) : open_file_lock_taken(lock.get());
    if (!checked) {
      return std::unexpected(
          files_error("cannot check " + lock_path.string() + ": " + os_error_text(checked.error()), options.dir));
    }
    if (take ? !*checked : *checked) {
      // The lock's holder is starting and not listening yet, or is quitting:
      // ask again in a moment.
      waiting = no_answer("the running instance does not answer", lock_path);
      continue;
    }
    if (!take) lock = UniqueFd();

    DataFolderLook data;
    if (!options.data_dir.empty()) {
      auto checked_data = check_data_lock(options.data_dir, take);
      if (!checked_data) return std::unexpected(std::move(checked_data.error()));
      data = std::move(*checked_data);
    }
    if (data.held_elsewhere) {
      // An instance of another session: handed over there when it can be
      // reached, waited for while it starts or quits, refused otherwise.
      // A holder that takes no launches (the test driver) is named at once.
      if (!data.holder.runtime_dir && data.holder.program) {
        return std::unexpected(
            in_use(*data.holder.program + " holds " + data_lock_path.string(), *data.holder.program));
      }
      HandOver handed = HandOver::not_listening;
      if (data.holder.runtime_dir) handed = hand_over_to_holder(*data.holder.runtime_dir, message, deadline, error);
      switch (handed) {
        case HandOver::done:
          return HandedOver{};
        case HandOver::failed:
          return std::unexpected(in_use(std::move(error.cause)));
        case HandOver::late:
          if (waiting) return std::unexpected(std::move(*waiting));
          [[fallthrough]];
        case HandOver::timed_out:
          return std::unexpected(
              in_use("the instance holding " + data_lock_path.string() + " did not take the launch"));
        case HandOver::unanswered:
        case HandOver::not_listening:
          waiting = in_use("the instance holding " + data_lock_path.string() + " does not answer");
          continue;
      }
    }
    if (!take) return NoInstance{};
    if (data.file.valid()) record_data_folder_holder(data.file.get(), options.dir);
    // Where nothing could be taken (a folder that cannot be written), the
    // lock is taken at the first write.
    std::shared_ptr<DataFolderLock> data_lock;
    if (!options.data_dir.empty()) {
      data_lock = std::make_shared<DataFolderLock>(options.data_dir, options.dir, std::move(data));
    }
    auto server = listen_as_first(options, std::move(*dir), std::move(lock), std::move(data_lock));
    if (!server) return std::unexpected(server.error());
    return std::move(*server);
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

std::expected<std::shared_ptr<DataFolderLock>, InstanceError> claim_data_folder(const fs::path& data_dir) {
  auto data = check_data_lock(data_dir, true);
  if (!data) return std::unexpected(std::move(data.error()));
  const fs::path lock_path = data_dir / data_folder_lock_name;
  if (data->held_elsewhere) {
    std::string holder = data->holder.program.value_or("");
    std::string cause =
        holder.empty() ? "another program holds " + lock_path.string() : holder + " holds " + lock_path.string();
    return std::unexpected(
        InstanceError{InstanceError::Kind::data_in_use, std::move(cause), data_dir, std::move(holder)});
  }
  // No folder, or one that cannot be written: nothing is held yet; the
  // first write takes the lock, or is refused.
  if (data->file.valid()) record_data_folder_holder(data->file.get(), fs::path());
  return std::make_shared<DataFolderLock>(data_dir, fs::path(), std::move(*data));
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
