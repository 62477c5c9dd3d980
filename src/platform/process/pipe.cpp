/*
 * Wraps the descriptors of the pipes to and from a child, with two wake-ups besides input: an
 * eventfd cancel that stays readable once raised, and a tree-end descriptor. Reads poll the pipe
 * together with whichever of those is given. Once the tree end fires, the bytes queued at that
 * moment are counted, only those are read, and 0 follows. Writes either block until everything is
 * written or, in write_until, switch the descriptor to non-blocking and poll for room against a
 * deadline and the cancel. New descriptors are moved above the reaper's reserved ones before use.
 */
#include "platform/process/pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/process/reaper_protocol.h"

namespace vexlo::platform {

std::expected<int, int> above_reaper_fds(int fd) {
  // Already clear of the reaper's range, so it is kept as is and no new descriptor is made.
  if (fd >= reaper_first_free_fd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, reaper_first_free_fd);
  // errno is saved before close, which may change it; `fd` is closed whether or not the copy
  // succeeded, so the caller never owns it afterwards.
  const int error = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(error);
  return moved;
}

std::expected<ReadCancel, int> ReadCancel::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(errno);
  auto placed = above_reaper_fds(fd);
  if (!placed) return std::unexpected(placed.error());
  return ReadCancel(*placed);
}

ReadCancel::~ReadCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void ReadCancel::raise() const {
  // Never read back: the descriptor stays readable for every waiter.
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

Pipe::~Pipe() { close(); }

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    // The self check stops a self-move from closing the descriptor being kept.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer) {
  if (fd_ < 0) return std::unexpected(EBADF);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer, const ReadCancel& cancel) {
  return read_watching(buffer, &cancel, nullptr);
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer, TreeEnd& tree) {
  return read_watching(buffer, nullptr, &tree);
}

std::expected<std::size_t, int> Pipe::read(std::span<char> buffer, const ReadCancel& cancel, TreeEnd& tree) {
  return read_watching(buffer, &cancel, &tree);
}

std::expected<std::size_t, int> Pipe::read_watching(std::span<char> buffer, const ReadCancel* cancel, TreeEnd* tree) {
  if (fd_ < 0) return std::unexpected(EBADF);
  while (tree == nullptr || !tree->left_) {
    // A descriptor of -1 is not watched.
    pollfd fds[3] = {{fd_, POLLIN, 0},
                     {cancel != nullptr ? cancel->fd() : -1, POLLIN, 0},
                     {tree != nullptr ? tree->fd() : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A raised cancel wins over input that is ready at the same time.
    if (fds[1].revents != 0) return std::unexpected(ECANCELED);
    if (fds[2].revents != 0) {
      // Everything the tree wrote is in the pipe by now; whatever comes
      // later is another process's.
      int queued = 0;
      // FIONREAD gives the bytes queued right now; a failed ioctl counts as none left.
      tree->left_ = ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
    } else if (fds[0].revents != 0) {
      return read(buffer);
    }
  }
  if (*tree->left_ == 0) return 0;
  // With 100 bytes queued at the end and a 64-byte buffer, this read gives 64, the next 36, and
  // every later one 0.
  auto n = read(buffer.first(std::min(buffer.size(), *tree->left_)));
  // A read that hits end of file early ends the count, so later reads answer 0 without touching
  // the pipe.
  if (n) *tree->left_ = *n == 0 ? 0 : *tree->left_ - *n;
  return n;
}

std::expected<void, int> Pipe::write_all(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, int> Pipe::write_until(std::string_view bytes,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const ReadCancel& cancel) {
  if (fd_ < 0) return std::unexpected(EBADF);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return std::unexpected(errno);
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the pipe is full and is handled below; any other error is returned instead of
    // the count.
    if (n < 0 && errno != EAGAIN) return std::unexpected(errno);
    // The pipe is full: wait for room, the deadline or the cancel.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return done;
    constexpr auto longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    // Rounded up so the poll never wakes before the deadline (1.2 ms left waits 2 ms), and capped
    // at what poll's int argument holds.
    const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), longest);
    pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {fd_, POLLOUT, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (fds[0].revents != 0) return done;
    // Room, or an error that the next write reports.
  }
  return done;
}

void Pipe::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

TreeEnd::~TreeEnd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vexlo::platform
