#pragma once
// The runtime folder where the first instance takes launches, as both sides
// of a hand-over see it: the folder itself (this user's alone), the lock and
// the socket in it, the socket's address, the byte that acknowledges a
// launch, and the check that a peer is this user. Also the error both sides
// report.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs_at.h"

namespace vexlo::platform {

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

namespace instance {

// The names in the runtime folder: the first instance's lock and its socket.
inline constexpr std::string_view lock_name = "instance.lock";
inline constexpr std::string_view socket_name = "instance.sock";
// What the first instance answers a launch it has taken with.
inline constexpr char ack_byte = 'k';
// The pause before a try again: of a launch waiting for an instance, of the
// first instance out of descriptors for a peer.
inline constexpr std::chrono::milliseconds retry_pause{20};

// `what` followed by the text of errno.
std::string os_failure(std::string_view what);

// A fault of the runtime folder `dir` (InstanceError::Kind::files).
InstanceError files_error(std::string cause, const std::filesystem::path& dir);

// Opens the runtime folder `dir`, made (0700) where missing: it must be a
// real folder of this user, and nobody else may enter it (it is made so
// where it is open to others).
std::expected<UniqueFd, InstanceError> open_private_dir(const std::filesystem::path& dir);

// Binds the socket `fd` to the address of the socket of the runtime folder
// `dir`, open as `dir_fd`, or connects it there; through /proc when the path
// is too long for an address. The system call's answer: 0, or -1 with errno
// set.
int bind_to_socket(int fd, const std::filesystem::path& dir, int dir_fd);
int connect_to_socket(int fd, const std::filesystem::path& dir, int dir_fd);

// Whether the peer of the connected socket `fd` runs as this user.
bool same_user(int fd);

}  // namespace instance
}  // namespace vexlo::platform
