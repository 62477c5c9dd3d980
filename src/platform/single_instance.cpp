#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/os_error.h"
#include "platform/data_folder_lock.h"
#include "platform/file_lock.h"
#include "platform/fs_at.h"
#include "platform/process.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Lets each blocking call on `fd` wait until `deadline` at most; false when
// it has passed.
bool set_deadline(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

// How an exchange with a peer went.
enum class Sent { ok, closed, timed_out };

Sent io_failure() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT ? Sent::timed_out : Sent::closed;
}

Sent write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!set_deadline(fd, deadline)) return Sent::timed_out;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_failure();
    if (n == 0) return Sent::closed;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Sent::ok;
}

// The acknowledgement of a launch: ok when it came, closed when the peer
// hung up without it.
Sent read_ack(int fd, Clock::time_point deadline) {
  for (;;) {
    if (!set_deadline(fd, deadline)) return Sent::timed_out;
    char ack = 0;
    const ssize_t n = ::recv(fd, &ack, 1, 0);
    if (n == 1) return ack == instance::ack_byte ? Sent::ok : Sent::closed;
    if (n == 0) return Sent::closed;
    if (errno != EINTR) return io_failure();
  }
}

InstanceError data_folder_error(std::string cause, const fs::path& data_dir) {
  return InstanceError{InstanceError::Kind::data_folder, std::move(cause), data_dir, {}};
}

// The data folder's lock, looked at (or taken), or why it could not be.
std::expected<DataFolderLook, InstanceError> check_data_lock(const fs::path& data_dir, bool take) {
  auto look = look_at_data_folder(data_dir, take);
  if (!look) return std::unexpected(data_folder_error(std::move(look.error()), data_dir));
  return std::move(*look);
}

// One try at handing a launch over: taken; nothing listens there; the peer
// hung up without taking it (it is quitting, or let this launch go to make
// room); no answer (or no room in its queue) by the deadline; the deadline
// had passed before the try; or a fault that trying again would not mend.
enum class HandOver { done, not_listening, unanswered, timed_out, late, failed };

// Hands `message` to the instance listening in runtime folder `dir` (open as
// `dir_fd`); a fault is described in `error`, as a fault of `dir`.
HandOver hand_over(const fs::path& dir, int dir_fd, const std::string& message, Clock::time_point deadline,
                   InstanceError& error) {
  const fs::path socket_path = dir / instance::socket_name;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = instance::files_error(instance::os_failure("cannot make a socket"), dir);
    return HandOver::failed;
  }
  // Also bounds the wait of a connect to a full queue, which waits for room.
  if (!set_deadline(fd.get(), deadline)) return HandOver::late;
  if (instance::connect_to_socket(fd.get(), dir, dir_fd) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::not_listening;
    if (errno == EAGAIN) return HandOver::timed_out;
    if (errno == EINTR) return HandOver::unanswered;
    error = instance::files_error(instance::os_failure("cannot reach " + socket_path.string()), dir);
    return HandOver::failed;
  }
  if (!instance::same_user(fd.get())) {
    error = instance::files_error(socket_path.string() + " belongs to another user", dir);
    return HandOver::failed;
  }
  // Waiting on an instance that is there: asked to end meanwhile, this
  // launch ends at once.
  const TerminationSignalsLetIn waits;
  Sent sent = write_all(fd.get(), message, deadline);
  if (sent == Sent::ok && ::shutdown(fd.get(), SHUT_WR) != 0) sent = Sent::closed;
  if (sent == Sent::ok) sent = read_ack(fd.get(), deadline);
  switch (sent) {
    case Sent::ok:
      return HandOver::done;
    case Sent::closed:
      return HandOver::unanswered;
    case Sent::timed_out:
      break;
  }
  return HandOver::timed_out;
}

using Found = std::variant<std::unique_ptr<InstanceServer>, HandedOver, NoInstance>;

// Hands `self` to the instance that holds the data folder, which runs in
// runtime folder `holder` (its record).
HandOver hand_over_to_holder(const fs::path& holder, const std::string& message, Clock::time_point deadline,
                             InstanceError& error) {
  UniqueFd dir(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    // Not made yet, or gone with its instance.
    if (errno == ENOENT) return HandOver::not_listening;
    error = instance::files_error(instance::os_failure("cannot open " + holder.string()), holder);
    return HandOver::failed;
  }
  return hand_over(holder, dir.get(), message, deadline, error);
}

// Hands `self` over to the instance of this runtime folder, or else to the
// instance that holds the data folder; with both locks free, they are taken
// (`take` true, this process serves) or NoInstance is reported. An instance
// that holds a lock but does not take the launch (it is starting, busy with
// other peers or quitting) is tried again until options.launch_wait has
// passed.
std::expected<Found, InstanceError> find_instance(const SingleInstanceOptions& options, const LaunchRequest& self,
                                                  bool take) {
  auto dir = instance::open_private_dir(options.dir);
  if (!dir) return std::unexpected(dir.error());
  const std::string message = encode_launch_request(self);
  const fs::path lock_path = options.dir / instance::lock_name;
  const fs::path data_lock_path = options.data_dir / data_folder_lock_name;
  const auto deadline = Clock::now() + options.launch_wait;
  const auto no_answer = [](std::string cause, fs::path path) {
    return InstanceError{InstanceError::Kind::no_answer, std::move(cause), std::move(path), {}};
  };
  const auto in_use = [&](std::string cause, std::string holder = {}) {
    return InstanceError{InstanceError::Kind::data_in_use, std::move(cause), options.data_dir, std::move(holder)};
  };
  // Why this launch is waiting: what it reports when its time is up.
  std::optional<InstanceError> waiting;
  for (;;) {
    if (waiting) {
      const auto now = Clock::now();
      if (now >= deadline) return std::unexpected(std::move(*waiting));
      const TerminationSignalsLetIn waits;
      std::this_thread::sleep_for(std::min<Clock::duration>(instance::retry_pause, deadline - now));
    }
    InstanceError error;
    switch (hand_over(options.dir, dir->get(), message, deadline, error)) {
      case HandOver::done:
        return HandedOver{};
      case HandOver::failed:
        return std::unexpected(std::move(error));
      case HandOver::late:
        if (waiting) return std::unexpected(std::move(*waiting));
        [[fallthrough]];
      case HandOver::timed_out:
        return std::unexpected(no_answer("the running instance did not take the launch", lock_path));
      case HandOver::unanswered:
        waiting = no_answer("the running instance did not take the launch", lock_path);
        continue;
      case HandOver::not_listening:
        break;
    }
    UniqueFd lock = open_lock_file_at(dir->get(), instance::lock_name, O_RDWR | O_CREAT);
    if (!lock.valid()) return std::unexpected(instance::files_error(lock_file_open_failure(lock_path), options.dir));
    auto checked = take ? take_open_file_lock(lock.get()) : open_file_lock_taken(lock.get());
    if (!checked) {
      return std::unexpected(instance::files_error(
          "cannot check " + lock_path.string() + ": " + os_error_text(checked.error()), options.dir));
    }
    if (take ? !*checked : *checked) {
      // The lock's holder is starting and not listening yet, or is quitting:
      // ask again in a moment.
      waiting = no_answer("the running instance does not answer", lock_path);
      continue;
    }
    if (!take) lock = UniqueFd();

    DataFolderLook data;
    if (!options.data_dir.empty()) {
      auto checked_data = check_data_lock(options.data_dir, take);
      if (!checked_data) return std::unexpected(std::move(checked_data.error()));
      data = std::move(*checked_data);
    }
    if (data.held_elsewhere) {
      // An instance of another session: handed over there when it can be
      // reached, waited for while it starts or quits, refused otherwise.
      // A holder that takes no launches (the test driver) is named at once.
      if (!data.holder.runtime_dir && data.holder.program) {
        return std::unexpected(
            in_use(*data.holder.program + " holds " + data_lock_path.string(), *data.holder.program));
      }
      HandOver handed = HandOver::not_listening;
      if (data.holder.runtime_dir) handed = hand_over_to_holder(*data.holder.runtime_dir, message, deadline, error);
      switch (handed) {
        case HandOver::done:
          return HandedOver{};
        case HandOver::failed:
          return std::unexpected(in_use(std::move(error.cause)));
        case HandOver::late:
          if (waiting) return std::unexpected(std::move(*waiting));
          [[fallthrough]];
        case HandOver::timed_out:
          return std::unexpected(
              in_use("the instance holding " + data_lock_path.string() + " did not take the launch"));
        case HandOver::unanswered:
        case HandOver::not_listening:
          waiting = in_use("the instance holding " + data_lock_path.string() + " does not answer");
          continue;
      }
    }
    if (!take) return NoInstance{};
    if (data.file.valid()) record_data_folder_holder(data.file.get(), options.dir);
    // Where nothing could be taken (a folder that cannot be written), the
    // lock is taken at the first write.
    std::shared_ptr<DataFolderLock> data_lock;
    if (!options.data_dir.empty()) {
      data_lock = std::make_shared<DataFolderLock>(options.data_dir, options.dir, std::move(data));
    }
    auto server =
        listen_as_first(options.dir, std::move(*dir), std::move(lock), std::move(data_lock), options.io_timeout);
    if (!server) return std::unexpected(server.error());
    return std::move(*server);
  }
}

}  // namespace

std::expected<std::variant<std::unique_ptr<InstanceServer>, HandedOver>, InstanceError> claim_single_instance(
    const SingleInstanceOptions& options, const LaunchRequest& self) {
  auto found = find_instance(options, self, true);
  if (!found) return std::unexpected(std::move(found.error()));
  if (std::holds_alternative<HandedOver>(*found)) return HandedOver{};
  return std::move(std::get<std::unique_ptr<InstanceServer>>(*found));
}

std::expected<std::variant<HandedOver, NoInstance>, InstanceError> hand_over_to_running(
    const SingleInstanceOptions& options, const LaunchRequest& self) {
  auto found = find_instance(options, self, false);
  if (!found) return std::unexpected(std::move(found.error()));
  if (std::holds_alternative<HandedOver>(*found)) return HandedOver{};
  return NoInstance{};
}

std::expected<std::shared_ptr<DataFolderLock>, InstanceError> claim_data_folder(const fs::path& data_dir) {
  auto data = check_data_lock(data_dir, true);
  if (!data) return std::unexpected(std::move(data.error()));
  const fs::path lock_path = data_dir / data_folder_lock_name;
  if (data->held_elsewhere) {
    std::string holder = data->holder.program.value_or("");
    std::string cause =
        holder.empty() ? "another program holds " + lock_path.string() : holder + " holds " + lock_path.string();
    return std::unexpected(
        InstanceError{InstanceError::Kind::data_in_use, std::move(cause), data_dir, std::move(holder)});
  }
  // No folder, or one that cannot be written: nothing is held yet; the
  // first write takes the lock, or is refused.
  if (data->file.valid()) record_data_folder_holder(data->file.get(), fs::path());
  return std::make_shared<DataFolderLock>(data_dir, fs::path(), std::move(*data));
}

}  // namespace vexlo::platform
