#pragma once
// One running instance per user. The first process takes a lock in the
// private runtime folder and listens on a Unix socket beside it; a later
// process reaches that socket, hands its launch (arguments and working
// folder, as the bytes the system gave) to the first and ends. Only a peer
// of the same user is heard or answered; every message has a size limit and
// one deadline for the whole of it; the first instance hears several peers at
// once, so a slow one holds up nobody; a socket left by a crashed instance is
// taken over by the next one that gets the lock.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexlo::platform {

// A launch as the system gave it: the program path first, then the
// arguments, and the working folder; bytes, not necessarily UTF-8.
struct LaunchRequest {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const LaunchRequest&) const = default;
};

// Limits of one hand-over.
inline constexpr std::size_t max_launch_request_bytes = 1'048'576;
inline constexpr std::size_t max_launch_request_args = 4096;
// Requests that arrive before the first instance is ready to take them.
inline constexpr std::size_t max_early_launch_requests = 16;
// Peers the first instance hears at once; more wait in the socket's queue.
inline constexpr std::size_t max_launch_connections = 16;

// The hand-over's bytes. Arguments that would take the message past its
// limits are left out (later ones first); the working folder is cut to fit.
std::string encode_launch_request(const LaunchRequest& request);
std::expected<LaunchRequest, std::string> decode_launch_request(std::string_view bytes);

// The first instance's side: the lock and the listening socket, with one
// thread that takes the hand-overs. Destroying it stops the thread, removes
// the socket and releases the lock.
class InstanceServer {
 public:
  using Handler = std::function<void(LaunchRequest request)>;
  virtual ~InstanceServer() = default;
  // Receives each later launch, on the listening thread. Launches handed over
  // before a handler was set are passed to it at once, in order (at most
  // max_early_launch_requests of them).
  virtual void set_handler(Handler handler) = 0;
};

struct SingleInstanceOptions {
  // The private runtime folder (created 0700 when missing).
  std::filesystem::path dir;
  // How long a later process keeps trying to reach a first instance that
  // holds the lock but does not listen yet (or has just ended).
  std::chrono::milliseconds connect_wait{5000};
  // How long one hand-over may take, whole: the first instance drops a peer
  // that has not sent all of its message by then, and a later process gives
  // up on a first instance that has not answered by then.
  std::chrono::milliseconds io_timeout{2000};
};

// This process handed its launch to the running instance and should end.
struct HandedOver {};
// No instance runs or is starting: the lock is free.
struct NoInstance {};

// Why a launch could neither hand itself over nor become the first instance.
struct InstanceError {
  enum class Kind {
    files,      // the folder, the lock or the socket cannot be used as they are
    no_answer,  // another instance holds the lock but does not take the launch
  };
  Kind kind = Kind::files;
  // What failed, naming the file or folder and the system's text.
  std::string cause;
  // What needs fixing: the runtime folder, or the lock of the instance that
  // does not answer.
  std::filesystem::path path;
};

// Hands `self` to the running instance, or becomes the first instance (the
// server). An error means neither happened.
std::expected<std::variant<std::unique_ptr<InstanceServer>, HandedOver>, InstanceError> claim_single_instance(
    const SingleInstanceOptions& options, const LaunchRequest& self);

// Hands `self` to the running instance (waiting, as above, for one that
// holds the lock but does not listen yet) without ever taking the lock:
// NoInstance when the lock is free. An error means the launch could not be
// handed over and the lock could not be checked, or is held by an instance
// that does not answer.
std::expected<std::variant<HandedOver, NoInstance>, InstanceError> hand_over_to_running(
    const SingleInstanceOptions& options, const LaunchRequest& self);

// This process's working folder as bytes (empty when it cannot be read).
std::string current_dir_bytes();

}  // namespace vexlo::platform
