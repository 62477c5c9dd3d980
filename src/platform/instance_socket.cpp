/*
 * Opens the runtime folder where instances meet, builds the Unix socket address both sides use,
 * and checks that a connected peer is this user. open_private_dir creates the folder, opens it
 * without following a final symlink and refuses it unless this user owns it, tightening its mode
 * where group or others have any bit. Its descriptor then feeds bind_to_socket and
 * connect_to_socket. Both of those share one address builder, so a server and a peer given the
 * same folder build the same address. Failures come back as an InstanceError of kind files naming
 * the folder.
 */
#include "platform/instance_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/os_error.h"
#include "platform/fs.h"

namespace vexlo::platform::instance {
namespace fs = std::filesystem;

// Reads errno itself, so it must be called right after the failing call, before anything else can
// change errno.
std::string os_failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

InstanceError files_error(std::string cause, const fs::path& dir) {
  return InstanceError{InstanceError::Kind::files, std::move(cause), dir, {}};
}

std::expected<UniqueFd, InstanceError> open_private_dir(const fs::path& dir) {
  if (auto made = create_private_dirs(dir); !made) {
    return std::unexpected(files_error("cannot create " + dir.string() + ": " + os_error_text(made.error()), dir));
  }
  // O_DIRECTORY makes the open fail on anything but a folder, and O_NOFOLLOW fails it when the
  // last component is a symlink, so the checks below look at the folder itself.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(files_error(os_failure("cannot open " + dir.string()), dir));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(files_error(os_failure("cannot inspect " + dir.string()), dir));
  }
  // Ownership is checked before the mode is touched, so a folder of another user is refused and
  // never chmodded.
  if (st.st_uid != ::geteuid()) return std::unexpected(files_error(dir.string() + " belongs to another user", dir));
  // Any bit in 077 triggers the chmod to 0700; a folder already 0700 (or 0500) is left as it is.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(files_error(os_failure("cannot make " + dir.string() + " private"), dir));
  }
  return fd;
}

namespace {

// The socket's address, and its length in `length`.
sockaddr_un socket_address(const fs::path& dir, int dir_fd, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / socket_name).native();
  // The >= leaves room for the terminating NUL, which the zeroed addr supplies; when the full path
  // does not fit, the folder is named through its open descriptor, a shorter path to the same
  // folder.
  if (path.size() >= sizeof(addr.sun_path)) {
    path = (descriptor_name(dir_fd) / socket_name).native();
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  // Counts the family field, the path and its NUL; e.g. a 30-byte path on Linux gives 2 + 30 + 1 =
  // 33.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return addr;
}

}  // namespace

int bind_to_socket(int fd, const fs::path& dir, int dir_fd) {
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(dir, dir_fd, length);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length);
}

int connect_to_socket(int fd, const fs::path& dir, int dir_fd) {
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(dir, dir_fd, length);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failing getsockopt counts as another user, so a peer whose credentials cannot be read is
  // refused.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace vexlo::platform::instance
