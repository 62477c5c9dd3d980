#include "platform/instance_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int listen_backlog = 16;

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
      ::unlinkat(dir_.get(), std::string(instance::socket_name).c_str(), 0);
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
          std::this_thread::sleep_for(instance::retry_pause);
        }
        return;
      }
      if (!instance::same_user(peer.get())) continue;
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
    const char ack = instance::ack_byte;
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

}  // namespace

std::expected<std::unique_ptr<InstanceServer>, InstanceError> listen_as_first(const fs::path& dir, UniqueFd dir_fd,
                                                                              UniqueFd lock,
                                                                              std::shared_ptr<DataFolderLock> data_lock,
                                                                              std::chrono::milliseconds io_timeout) {
  const fs::path socket_path = dir / instance::socket_name;
  // No other instance runs: a socket there is left from a crash.
  ::unlinkat(dir_fd.get(), std::string(instance::socket_name).c_str(), 0);
  // Non-blocking: the serving thread accepts until the queue is empty.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid())
    return std::unexpected(instance::files_error(instance::os_failure("cannot make the instance socket"), dir));
  if (instance::bind_to_socket(listener.get(), dir, dir_fd.get()) != 0) {
    return std::unexpected(
        instance::files_error(instance::os_failure("cannot make the instance socket " + socket_path.string()), dir));
  }
  if (::listen(listener.get(), listen_backlog) != 0) {
    return std::unexpected(
        instance::files_error(instance::os_failure("cannot listen on " + socket_path.string()), dir));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0)
    return std::unexpected(instance::files_error(instance::os_failure("cannot make a pipe"), dir));
  return std::make_unique<UnixInstanceServer>(std::move(dir_fd), std::move(lock), std::move(data_lock),
                                              std::move(listener), UniqueFd(stop[0]), UniqueFd(stop[1]), io_timeout);
}

}  // namespace vexlo::platform
