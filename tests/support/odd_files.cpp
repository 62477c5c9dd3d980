/*
 * Plants filesystem objects that a document read cannot get through, and pairs each of four kinds
 * with the text a read there reports. plant_odd_file makes a kind with system calls or
 * std::filesystem, reporting errors through gtest assertions; take_aside_names plants one kind
 * under a run of timestamped names.
 */
#include "support/odd_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "base/os_error.h"

namespace vexlo::test {
namespace fs = std::filesystem;

std::vector<OddFile> odd_files() {
  // The folder and loop texts come from os_error_text, so they follow the system's wording; the
  // FIFO and socket texts are fixed.
  return {{"folder", os_error_text(EISDIR)},
          {"fifo", "a FIFO, not a file"},
          {"socket", "a socket, not a file"},
          {"link loop", os_error_text(ELOOP)}};
}

void plant_odd_file(const fs::path& path, const std::string& kind) {
  fs::create_directories(path.parent_path());
  if (kind == "folder") {
    fs::create_directory(path);
  } else if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  } else if (kind == "socket") {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so the terminating NUL still fits; a failed ASSERT returns from this
    // function.
    ASSERT_LT(path.native().size(), sizeof addr.sun_path) << path;
    std::strcpy(addr.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);  // the socket's file stays
  } else if (kind == "link loop") {
    // The link points at its own name, so resolving it loops.
    fs::create_symlink(path.filename(), path);
  } else if (kind == "device") {
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
  } else if (kind == "full folder") {
    fs::create_directory(path);
    std::ofstream(path / "inside") << "kept";
  } else if (kind == "link") {
    fs::create_symlink("/dev/zero", path);
  } else {
    FAIL() << "no odd file of kind " << kind;
  }
}

void take_aside_names(const fs::path& path, const std::string& kind) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // From one second ago through 60 seconds ahead, 62 names: now 1000 gives .invalid-999 through
  // .invalid-1060.
  for (auto second = now - 1; second <= now + 60; ++second) {
    fs::path name = path;
    name += ".invalid-" + std::to_string(second);
    plant_odd_file(name, kind);
  }
}

}  // namespace vexlo::test
