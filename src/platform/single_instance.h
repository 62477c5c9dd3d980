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
//
// Here is a launch's side: it hands itself over, trying again while the
// instance that holds a lock is starting, busy or quitting, or becomes the
// first instance. The launch's bytes are in launch_request.h, the first
// instance's side in instance_server.h, what the two share in
// instance_socket.h.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <variant>

#include "platform/data_folder_lock.h"
#include "platform/instance_server.h"
#include "platform/instance_socket.h"
#include "platform/launch_request.h"

namespace vexlo::platform {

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

}  // namespace vexlo::platform
