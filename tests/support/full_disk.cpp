/*
 * Runs a test body in a forked child where writes fail for want of room, either under a 2 MiB
 * tmpfs in a private mount namespace or under a zero file-size limit. The child keeps the write
 * end of a pipe; a setup step that cannot be done writes its reason there and exits with code 77,
 * which the parent reads back as "not made here". The body gets a callback that fills the disk, so
 * it can prepare its files before writes start failing. The parent polls waitpid against a
 * deadline, kills a hung child, then drains the pipe and turns the exit status into a FullDiskRun.
 */
#include "support/full_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace vexlo::test {
namespace {

// Exit status meaning "cannot be made here"; it must differ from 0 and 1, which the child uses for
// the body's verdict.
constexpr int cannot_make_code = 77;
// How long the child may take (under a sanitizer, on a loaded machine).
constexpr auto child_limit = std::chrono::seconds(120);

// Retries on EINTR and continues after short writes; any other error or a zero-byte write drops
// the rest of the text, since its one caller exits right after.
void write_text(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// _exit skips the atexit handlers and static destructors of the forked copy of the test program.
[[noreturn]] void cannot_make(int report, const std::string& why) {
  write_text(report, why);
  _exit(cannot_make_code);
}

// A private mount namespace with a small tmpfs over `folder`.
void mount_tmpfs(int report, const std::filesystem::path& folder) {
  if (::unshare(CLONE_NEWNS) != 0) cannot_make(report, std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
  // Marking the whole tree private, recursively, keeps the tmpfs mounted below from propagating
  // back into the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    cannot_make(report, std::string("making / private: ") + std::strerror(errno));
  }
  // The tmpfs hides whatever `folder` held, but only inside this namespace.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0) {
    cannot_make(report, std::string("mount -t tmpfs: ") + std::strerror(errno));
  }
}

// Fills the tmpfs over `folder` until nothing more goes in.
void fill_tmpfs(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // An ASSERT in a void function returns from it on failure; the failure is recorded, and the
  // child later exits with 1.
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
  // Whatever room is left is smaller than any page: one byte more fails.
  const int probe = ::open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(probe, 0);
  // The probe file can still be created; only its one-byte write must fail.
  EXPECT_LT(::write(probe, "x", 1), 0);
  ::close(probe);
  ::unlink((folder / "probe").c_str());
}

// Without ignoring SIGXFSZ, the first write past the limit would kill the child instead of failing
// with EFBIG.
void limit_file_size() {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit none{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0) << std::strerror(errno);
}

}  // namespace

std::string_view full_disk_name(FullDisk kind) {
  return kind == FullDisk::tmpfs ? "a full tmpfs" : "a file-size limit of 0 bytes";
}

FullDiskRun run_with_full_disk(FullDisk kind, const std::filesystem::path& folder,
                               const std::function<void(const std::function<void()>& fill)>& body) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of any program the body execs, so such a program cannot hold the
  // write end open and stall the parent's read until it ends.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, std::string("pipe: ") + std::strerror(errno), false};
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {false, std::string("fork: ") + std::strerror(errno), false};
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Only tmpfs is set up before the body; the size limit is applied later, inside fill.
    if (kind == FullDisk::tmpfs) mount_tmpfs(pipe_fds[1], folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
    body([&] {
      if (kind == FullDisk::tmpfs) {
        fill_tmpfs(folder);
      } else {
        limit_file_size();
      }
    });
    std::fflush(stdout);
    std::fflush(stderr);
    // HasFailure also covers failures recorded in fill_tmpfs and limit_file_size.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(pipe_fds[1]);
  // A child that hangs is ended and fails the run.
  const auto deadline = std::chrono::steady_clock::now() + child_limit;
  int status = 0;
  bool hung = false;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // WNOHANG yields 0 while the child runs; an error other than EINTR also ends the wait.
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // Reaps the killed child so it leaves no zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string reason;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reason.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (hung) return {true, "the child did not end in time", false};
  // Only code 77 means "not made". Any other exit, or a signal, counts as made, and the run passes
  // only on exit 0: a body that fails an EXPECT exits 1 and gives {true, "", false}.
  if (WIFEXITED(status) && WEXITSTATUS(status) == cannot_make_code) return {false, reason, false};
  return {true, "", WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace vexlo::test
