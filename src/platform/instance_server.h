#pragma once
// The first instance's side of a hand-over: it holds the locks and listens
// on the socket of its runtime folder, with one thread that hears every
// peer. Only a peer of the same user is heard; each has a size limit and one
// deadline for the whole of its message; several are heard at once, so a
// slow one holds up nobody. A launch is taken only once its peer has the
// acknowledgement, and none from the moment this process is asked to end.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/data_folder_lock.h"
#include "platform/fs_at.h"
#include "platform/instance_socket.h"
#include "platform/launch_request.h"

namespace vexlo::platform {

// Requests that arrive before the first instance is ready to take them.
inline constexpr std::size_t max_early_launch_requests = 16;
// Peers the first instance hears at once; more wait in the socket's queue.
// While some wait, a peer that has been heard for min_launch_peer_time makes
// room for the next (the oldest first), so idle peers that keep coming back
// cannot keep a launch out.
inline constexpr std::size_t max_launch_connections = 16;
inline constexpr std::chrono::milliseconds min_launch_peer_time{250};

// The locks and the listening socket, with one thread that takes the
// hand-overs. Destroying it stops taking launches and releases the locks.
class InstanceServer {
 public:
  using Handler = std::function<void(LaunchRequest request)>;
  virtual ~InstanceServer() = default;
  // Receives each later launch, on the listening thread. Launches handed over
  // before a handler was set are passed to it at once, in order (at most
  // max_early_launch_requests of them).
  virtual void set_handler(Handler handler) = 0;
  // The first step of quitting: the thread ends, peers not answered yet are
  // let go unanswered and the socket is removed, so no launch is taken that
  // this process would not live to carry out. The locks stay held until the
  // server is destroyed (with the process), and launches wait for that.
  // Returns once no launch can be taken any more; from any thread but the
  // listening one; more calls do nothing.
  virtual void stop_taking_launches() = 0;
  // The data folder's lock this instance holds, or takes at its first write
  // (where it found the folder read-only); null without a data folder.
  virtual std::shared_ptr<DataFolderLock> data_folder() const = 0;
};

// Listens on the socket of the runtime folder `dir` (open as `dir_fd`) for
// the holder of its `lock` and of `data_lock` (null without a data folder):
// no other instance runs, so whatever socket is there is left from a crash
// and is replaced. A peer has `io_timeout` to send its whole launch.
std::expected<std::unique_ptr<InstanceServer>, InstanceError> listen_as_first(const std::filesystem::path& dir,
                                                                              UniqueFd dir_fd, UniqueFd lock,
                                                                              std::shared_ptr<DataFolderLock> data_lock,
                                                                              std::chrono::milliseconds io_timeout);

}  // namespace vexlo::platform
