#pragma once
// One running instance per user and data folder. The first process takes a
// lock in the private runtime folder and listens on a Unix socket beside it;
// it also holds a lock in the data folder, which names its runtime folder, so
// that a launch from another session (another runtime folder, or none) finds
// it too. That lock is the lock file's and the data folder's own flock, so
// that removing or replacing the lock file lets no second holder in. A later
// process reaches that socket, hands its launch (arguments and working
// folder, as the bytes the system gave) to the first and ends. Only a peer of
// the same user is heard or answered; every message has a size limit and one
// deadline for the whole of it; the first instance hears several peers at
// once, so a slow one holds up nobody; a socket left by a crashed instance is
// taken over by the next one that gets the lock. An instance that starts to
// quit stops taking launches first, and a launch left unanswered tries again
// until that instance is gone.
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

#include "platform/data_folder_lock.h"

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
// While some wait, a peer that has been heard for min_launch_peer_time makes
// room for the next (the oldest first), so idle peers that keep coming back
// cannot keep a launch out.
inline constexpr std::size_t max_launch_connections = 16;
inline constexpr std::chrono::milliseconds min_launch_peer_time{250};

// The hand-over's bytes. Arguments that would take the message past its
// limits are left out (later ones first); the working folder is cut to fit.
std::string encode_launch_request(const LaunchRequest& request);
std::expected<LaunchRequest, std::string> decode_launch_request(std::string_view bytes);

// The first instance's side: the locks and the listening socket, with one
// thread that takes the hand-overs. Destroying it stops taking launches and
// releases the locks.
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

struct SingleInstanceOptions {
  // The private runtime folder (created 0700 when missing).
  std::filesystem::path dir;
  // The data folder the app works on: the first instance holds a lock there
  // too (creating the folder, 0700, when missing). Empty: none is checked.
  std::filesystem::path data_dir;
  // How long a later launch keeps trying, all told: to reach a first
  // instance that holds a lock but does not listen yet, to get a turn while
  // other peers are heard, to be answered, and to see an instance that is
  // quitting (past its own forced exit) gone.
  std::chrono::milliseconds launch_wait{8000};
  // How long a peer of the first instance may take to send its whole
  // launch: it is dropped then.
  std::chrono::milliseconds io_timeout{2000};
};

// This process handed its launch to the running instance and should end.
struct HandedOver {};
// No instance runs or is starting: the lock is free.
struct NoInstance {};

// Why a launch could neither hand itself over nor become the first instance.
struct InstanceError {
  enum class Kind {
    files,        // the runtime folder, its lock or the socket cannot be used as they are
    no_answer,    // another instance holds the lock but does not take the launch
    data_folder,  // the data folder's lock cannot be checked or taken
    data_in_use,  // an instance this launch cannot reach holds the data folder
  };
  Kind kind = Kind::files;
  // What failed, naming the file or folder and the system's text.
  std::string cause;
  // What needs fixing: the runtime folder, the lock of the instance that
  // does not answer, or the data folder.
  std::filesystem::path path;
  // With data_in_use: the program that holds the data folder, where its
  // record names it ("vexlo-driver (process 1234)").
  std::string holder;
};

// Hands `self` to the running instance, or becomes the first instance (the
// server). An error means neither happened.
std::expected<std::variant<std::unique_ptr<InstanceServer>, HandedOver>, InstanceError> claim_single_instance(
    const SingleInstanceOptions& options, const LaunchRequest& self);

// Hands `self` to the running instance (waiting, as above, for one that
// holds a lock but does not listen yet, or is quitting) without ever taking
// a lock: NoInstance when both locks are free. An error means the launch could not be
// handed over and the lock could not be checked, or is held by an instance
// that does not answer.
std::expected<std::variant<HandedOver, NoInstance>, InstanceError> hand_over_to_running(
    const SingleInstanceOptions& options, const LaunchRequest& self);

// Takes the lock of `data_dir` that a running app holds, without waiting,
// and records this program as its holder, so that an app started meanwhile
// refuses naming it: for a program that works on the data folder without
// taking launches (the test driver). Where the folder cannot be written,
// nothing is held yet: the lock is taken at the first write. Fails with
// data_in_use naming the program that holds it (its record; a launch in
// progress when it has none yet), or with data_folder when the lock cannot be
// looked at or taken.
std::expected<std::shared_ptr<DataFolderLock>, InstanceError> claim_data_folder(const std::filesystem::path& data_dir);

// This process's working folder as bytes (empty when it cannot be read).
std::string current_dir_bytes();

}  // namespace vexlo::platform
