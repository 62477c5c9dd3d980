#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "support/frozen.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects what the server hands on.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LaunchRequest> requests;

  InstanceServer::Handler handler() {
    return [this](LaunchRequest r) {
      std::lock_guard guard(mutex);
      requests.push_back(std::move(r));
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return requests.size() >= n; });
  }
  // The launches so far (the server may hand on more meanwhile).
  std::vector<LaunchRequest> so_far() {
    std::lock_guard guard(mutex);
    return requests;
  }
};

std::unique_ptr<InstanceServer> claim_first(const SingleInstanceOptions& options) {
  auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
  if (!claimed) ADD_FAILURE() << claimed.error().cause;
  if (!claimed || !std::holds_alternative<std::unique_ptr<InstanceServer>>(*claimed)) return nullptr;
  return std::move(std::get<std::unique_ptr<InstanceServer>>(*claimed));
}

bool hands_over(const SingleInstanceOptions& options, const LaunchRequest& request) {
  auto claimed = claim_single_instance(options, request);
  if (!claimed) ADD_FAILURE() << claimed.error().cause;
  return claimed && std::holds_alternative<HandedOver>(*claimed);
}

// Whether a launch that only looks (as the launcher does) comes to `Outcome`.
template <typename Outcome>
bool looking_finds(const SingleInstanceOptions& options, const LaunchRequest& request) {
  auto found = hand_over_to_running(options, request);
  if (!found) ADD_FAILURE() << found.error().cause;
  return found && std::holds_alternative<Outcome>(*found);
}

// A first instance in a scratch folder (with its data folder beside it), its
// peers given `io_timeout` to send their launch, and what it hands on.
struct Serving {
  explicit Serving(std::chrono::milliseconds io_timeout) {
    options.dir = tmp / "run";
    options.data_dir = tmp / "data";
    options.io_timeout = io_timeout;
    server = claim_first(options);
    if (server) server->set_handler(received.handler());
  }
  test::TempDir tmp;
  SingleInstanceOptions options;
  Received received;
  std::unique_ptr<InstanceServer> server;
};

// The error of a launch that must have failed.
template <typename Result>
InstanceError error_of(Result result) {
  if (result.has_value()) {
    ADD_FAILURE() << "the launch went ahead";
    return {};
  }
  return std::move(result.error());
}

// Holds the instance lock of folder `dir` as a starting first instance
// does, without listening; `record` is what it wrote in it.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& dir, const std::string& record = "") {
    fs::create_directories(dir);
    fd_ = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0 &&
            ::write(fd_, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  }
  ~LockHolder() { ::close(fd_); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A peer of the instance socket that sends what it is told, when told.
int connect_peer(const fs::path& dir, bool nonblocking = false) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(SingleInstance, ALaterLaunchIsHandedToTheFirstAsBytes) {
  test::TempDir tmp;
  // A folder path too long for a socket address goes through /proc.
  for (const fs::path& dir : {tmp / "run", tmp / std::string(120, 'd') / "run"}) {
    SingleInstanceOptions options;
    options.dir = dir;
    auto server = claim_first(options);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    const LaunchRequest second{{"/usr/bin/vexlo", "vexlo://open", "\xfe"}, "/tmp/\xff"};
    ASSERT_TRUE(hands_over(options, second));
    ASSERT_TRUE(hands_over(options, {{"/usr/bin/vexlo"}, "/"}));
    // Launches before the handler was set are passed on in order.
    Received received;
    server->set_handler(received.handler());
    ASSERT_TRUE(received.wait_for(2));
    const auto requests = received.so_far();
    EXPECT_EQ(requests[0], second);
    EXPECT_EQ(requests[1].args, std::vector<std::string>{"/usr/bin/vexlo"});
  }
}

TEST(SingleInstance, TheNextFirstTakesOverAfterTheFirstEndsOrCrashed) {
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  claim_first(options).reset();
  EXPECT_FALSE(fs::exists(options.dir / "instance.sock"));
  // A crash leaves the socket file without a listener and the lock free.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (options.dir / "instance.sock").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto server = claim_first(options);
  ASSERT_NE(server, nullptr);
  Received received;
  server->set_handler(received.handler());
  ASSERT_TRUE(hands_over(options, {{"vexlo", "x"}, "/"}));
  EXPECT_TRUE(received.wait_for(1));
}

TEST(SingleInstance, ALockHolderThatNeverListensIsGivenUpOnAfterTheWait) {
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  options.launch_wait = 200ms;
  LockHolder holder(options.dir);
  ASSERT_TRUE(holder.held());
  for (bool take : {true, false}) {
    const auto start = std::chrono::steady_clock::now();
    const LaunchRequest self{{"vexlo"}, "/"};
    auto error = take ? error_of(claim_single_instance(options, self)) : error_of(hand_over_to_running(options, self));
    EXPECT_GE(std::chrono::steady_clock::now() - start, options.launch_wait);
    EXPECT_EQ(error.kind, InstanceError::Kind::no_answer);
    EXPECT_EQ(error.cause, "the running instance does not answer");
    EXPECT_EQ(error.path, options.dir / "instance.lock");
  }
}

TEST(SingleInstance, AHandOverAloneNeverTakesTheLock) {
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  const LaunchRequest self{{"vexlo", "vexlo://open"}, "/"};
  // Nothing runs: the lock is free and stays free for the app to claim.
  EXPECT_TRUE(looking_finds<NoInstance>(options, self));
  auto server = claim_first(options);
  ASSERT_NE(server, nullptr);
  Received received;
  server->set_handler(received.handler());
  EXPECT_TRUE(looking_finds<HandedOver>(options, self));
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.so_far()[0], self);
}

TEST(SingleInstance, LaunchesAtOnceMakeOneFirstInstanceAndTheRestHandOver) {
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  constexpr int launches = 8;
  std::vector<std::unique_ptr<InstanceServer>> servers(launches);
  std::vector<int> outcomes(launches, -1);  // 0 served, 1 handed over, 2 failed
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < launches; ++i) {
      threads.emplace_back([&, i] {
        auto claimed = claim_single_instance(options, {{"vexlo", std::to_string(i)}, "/"});
        if (!claimed) {
          outcomes[static_cast<std::size_t>(i)] = 2;
        } else if (std::holds_alternative<HandedOver>(*claimed)) {
          outcomes[static_cast<std::size_t>(i)] = 1;
        } else {
          outcomes[static_cast<std::size_t>(i)] = 0;
          servers[static_cast<std::size_t>(i)] = std::move(std::get<std::unique_ptr<InstanceServer>>(*claimed));
        }
      });
    }
  }
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 0), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 1), launches - 1);
  for (auto& server : servers) {
    if (!server) continue;
    Received received;
    server->set_handler(received.handler());
    EXPECT_TRUE(received.wait_for(launches - 1));
  }
}

TEST(SingleInstance, ATricklingPeerHoldsUpNoLaunchAndIsCutOffAtItsDeadline) {
  Serving first(500ms);
  ASSERT_NE(first.server, nullptr);
  const auto& options = first.options;
  auto& received = first.received;
  const int peer = connect_peer(options.dir);
  ASSERT_GE(peer, 0);
  // One byte of a launch every 50 ms, until the server hangs up.
  std::atomic<bool> cut{false};
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration lasted{};
  std::jthread trickle([&](std::stop_token stop) {
    const std::string message = encode_launch_request({{"vexlo", std::string(1000, 'x')}, "/"});
    for (std::size_t i = 0; !stop.stop_requested() && i < message.size(); ++i) {
      if (::send(peer, &message[i], 1, MSG_NOSIGNAL) != 1) {
        lasted = std::chrono::steady_clock::now() - start;
        cut = true;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  // A later launch, with the client's own deadline long enough to show
  // that it is not the trickle that lets it through.
  SingleInstanceOptions later = options;
  later.launch_wait = 20s;
  ASSERT_TRUE(hands_over(later, {{"vexlo", "later"}, "/"}));
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.so_far()[0].args.back(), "later");
  trickle.join();
  ASSERT_TRUE(cut) << "the trickling peer was never cut off";
  EXPECT_GE(lasted, options.io_timeout);
  ::close(peer);
  EXPECT_EQ(received.so_far().size(), 1u);
}

TEST(SingleInstance, ALaunchWhoseLauncherLeftBeforeItsAnswerIsNotTaken) {
  Serving first(2s);
  ASSERT_NE(first.server, nullptr);
  // A whole launch, then gone: the server sees its end only with the peer
  // gone, so it can never answer it (that launcher reported a failure, or
  // tries again).
  const int peer = connect_peer(first.options.dir);
  ASSERT_GE(peer, 0);
  const std::string message = encode_launch_request({{"vexlo", "gone"}, "/"});
  ASSERT_EQ(::send(peer, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  ::close(peer);
  // Taken in order: the one that left would have come first.
  ASSERT_TRUE(hands_over(first.options, {{"vexlo", "here"}, "/"}));
  ASSERT_TRUE(first.received.wait_for(1));
  const auto requests = first.received.so_far();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args.back(), "here");
}

TEST(SingleInstance, ManyIdlePeersAreHeardAFewAtATimeAndALaunchStillGetsThrough) {
  Serving first(300ms);
  ASSERT_NE(first.server, nullptr);
  const auto& options = first.options;
  const std::size_t before = open_descriptors();
  std::vector<int> peers;
  for (int i = 0; i < 64; ++i) {
    // A full queue refuses more at once (EAGAIN).
    if (const int fd = connect_peer(options.dir, true); fd >= 0) peers.push_back(fd);
  }
  ASSERT_GT(peers.size(), max_launch_connections);
  // The server's own descriptors for them: up to the bound, never more.
  std::size_t most = 0;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       most < max_launch_connections && std::chrono::steady_clock::now() < until;) {
    most = std::max(most, open_descriptors() - before - peers.size());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(most, max_launch_connections);
  SingleInstanceOptions later = options;
  later.launch_wait = 30s;
  ASSERT_TRUE(hands_over(later, {{"vexlo", "later"}, "/"}));
  ASSERT_TRUE(first.received.wait_for(1));
  for (int fd : peers) ::close(fd);
}

TEST(SingleInstance, AFolderOrLockThatCannotBeCheckedStopsTheLaunch) {
  test::TempDir tmp;
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  const struct {
    const char* name;
    std::function<std::unique_ptr<test::Frozen>(const fs::path& dir)> make;
    std::string cause;  // the start of it; the path follows
  } cases[] = {
      {"a link for the folder",
       [&](const fs::path& dir) {
         fs::create_directory_symlink(elsewhere, dir);
         return nullptr;
       },
       "cannot open "},
      {"a link for the lock",
       [&](const fs::path& dir) {
         fs::create_directories(dir);
         fs::create_symlink(elsewhere / "lock", dir / "instance.lock");
         return nullptr;
       },
       "cannot open "},
      {"a folder nothing can be created in",
       [&](const fs::path& dir) {
         fs::create_directories(dir);
         ::chmod(dir.c_str(), 0700);
         return std::make_unique<test::Frozen>(dir, test::Frozen::Kind::folder);
       },
       "cannot open "},
  };
  int n = 0;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstanceOptions options;
    options.dir = tmp / ("run" + std::to_string(n++));
    auto frozen = c.make(options.dir);
    if (frozen && !frozen->ok()) {
      skipped.emplace_back(c.name);
      continue;
    }
    const LaunchRequest self{{"vexlo"}, "/"};
    for (const auto& error :
         {error_of(claim_single_instance(options, self)), error_of(hand_over_to_running(options, self))}) {
      EXPECT_EQ(error.kind, InstanceError::Kind::files);
      EXPECT_TRUE(error.cause.starts_with(c.cause)) << error.cause;
      EXPECT_EQ(error.path, options.dir);
    }
    EXPECT_FALSE(fs::exists(options.dir / "instance.sock"));
    EXPECT_FALSE(fs::exists(elsewhere / "lock"));
  }
  if (!skipped.empty()) GTEST_SKIP() << "no way to make a folder unwritable here for: " << skipped.front();
}

TEST(SingleInstance, AFolderOfAnotherUserIsRefusedAndAnOpenOneMadePrivate) {
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  fs::create_directories(options.dir);
  ::chmod(options.dir.c_str(), 0755);
  claim_first(options).reset();
  EXPECT_EQ(fs::status(options.dir).permissions() & fs::perms::all, fs::perms::owner_all);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  ASSERT_EQ(::chown(options.dir.c_str(), 65534, 65534), 0);
  auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
  ASSERT_FALSE(claimed.has_value());
  EXPECT_NE(claimed.error().cause.find("belongs to another user"), std::string::npos);
}

TEST(SingleInstance, APeerOfAnotherUserIsNotHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir tmp;
  SingleInstanceOptions options;
  options.dir = tmp / "run";
  auto server = claim_first(options);
  ASSERT_NE(server, nullptr);
  Received received;
  server->set_handler(received.handler());
  // Let the other user reach the socket, so only the credentials check stops it.
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(options.dir.c_str(), 0755);
  ::chmod((options.dir / "instance.sock").c_str(), 0777);
  const std::string message = encode_launch_request({{"vexlo", "vexlo://open"}, "/"});
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (options.dir / "instance.sock").c_str());
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);  // the server may have hung up already
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    ::_exit(::read(fd, &ack, 1) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);  // connected, but no answer
  // The same user is still heard, and the other user's launch never was.
  ASSERT_TRUE(hands_over(options, {{"vexlo", "mine"}, "/"}));
  ASSERT_TRUE(received.wait_for(1));
  const auto requests = received.so_far();
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args.back(), "mine");
}

TEST(SingleInstance, ALaunchFromAnotherRuntimeFolderIsHandedToTheAppOnTheSameData) {
  test::TempDir tmp;
  // Two sessions of one user, as with XDG_RUNTIME_DIR set in one and unset
  // in the other.
  SingleInstanceOptions first;
  first.dir = tmp / "run";
  first.data_dir = tmp / "data";
  SingleInstanceOptions other = first;
  other.dir = tmp / "cache" / "run";
  auto server = claim_first(first);
  ASSERT_NE(server, nullptr);
  Received received;
  server->set_handler(received.handler());
  // The app's own claim and the launcher's hand-over alike.
  ASSERT_TRUE(hands_over(other, {{"vexlo", "app"}, "/"}));
  EXPECT_TRUE(looking_finds<HandedOver>(other, {{"vexlo", "launcher"}, "/"}));
  ASSERT_TRUE(received.wait_for(2));
  const auto requests = received.so_far();
  EXPECT_EQ(requests[0].args.back(), "app");
  EXPECT_EQ(requests[1].args.back(), "launcher");
  // Once the first has ended, the other session's app serves both.
  server.reset();
  EXPECT_TRUE(looking_finds<NoInstance>(other, {{"vexlo"}, "/"}));
  auto second = claim_first(other);
  ASSERT_NE(second, nullptr);
  Received later;
  second->set_handler(later.handler());
  ASSERT_TRUE(hands_over(first, {{"vexlo", "back"}, "/"}));
  ASSERT_TRUE(later.wait_for(1));
  EXPECT_EQ(later.so_far()[0].args.back(), "back");
}

TEST(SingleInstance, AnAppOnTheSameDataThatCannotBeReachedStopsTheLaunch) {
  test::TempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path lock = data / "instance.lock";
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  // Let the other user reach the folder it listens in.
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(elsewhere.c_str(), 0755);
  // An app of another user, listening in `elsewhere`, that holds the data
  // folder.
  const auto other_user = [&]() -> std::shared_ptr<void> {
    EXPECT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
    int ready[2];
    if (::pipe(ready) != 0) return nullptr;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, (elsewhere / "instance.sock").c_str());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
      (void)!::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    auto holder = std::make_shared<LockHolder>(data, elsewhere.string() + "\n");
    EXPECT_TRUE(listening && holder->held());
    return std::shared_ptr<void>(nullptr, [child, holder](void*) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    });
  };
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>()> make;
    InstanceError::Kind kind;
    std::string cause;  // the start of it
    bool needs_root = false;
  } cases[] = {
      {"an app that does not listen",
       [&] { return std::make_shared<LockHolder>(data, (tmp / "gone").string() + "\n"); },
       InstanceError::Kind::data_in_use, "the instance holding " + lock.string() + " does not answer"},
      {"an app that has not named its runtime folder yet", [&] { return std::make_shared<LockHolder>(data); },
       InstanceError::Kind::data_in_use, "the instance holding " + lock.string() + " does not answer"},
      {"an app of another user", other_user, InstanceError::Kind::data_in_use,
       (elsewhere / "instance.sock").string() + " belongs to another user", true},
      {"a link for the data folder's lock",
       [&]() -> std::shared_ptr<void> {
         fs::create_directories(data);
         fs::create_symlink(elsewhere / "lock", lock);
         return nullptr;
       },
       InstanceError::Kind::data_folder, "cannot open " + lock.string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    fs::remove_all(data);
    auto held = c.make();
    SingleInstanceOptions options;
    options.dir = tmp / "run";
    options.data_dir = data;
    options.launch_wait = 200ms;
    const LaunchRequest self{{"vexlo"}, "/"};
    for (const auto& error :
         {error_of(claim_single_instance(options, self)), error_of(hand_over_to_running(options, self))}) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_TRUE(error.cause.starts_with(c.cause)) << error.cause;
      EXPECT_EQ(error.path, data);
    }
    EXPECT_FALSE(fs::exists(options.dir / "instance.sock"));
  }
  EXPECT_FALSE(fs::exists(elsewhere / "lock"));
  if (!root) GTEST_SKIP() << "needs root to act as another user";
}

// Lock files and data folders no launch may use as they are: the app and the
// launcher both refuse at once, naming what is wrong, and create nothing.
// The runtime folder's lock is checked as the data folder's is.
TEST(SingleInstance, OddLocksAndAnotherUsersDataFolderAreRefusedByName) {
  test::TempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path lock = data / "instance.lock";
  const bool root = ::geteuid() == 0;
  int n = 0;
  fs::path run;
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>()> make;
    std::function<std::string()> cause;  // the start of it
    bool needs_root = false;
    InstanceError::Kind kind = InstanceError::Kind::data_folder;
  } cases[] = {
      // Opening it would wait for a writer, for ever.
      {"a FIFO for the lock",
       [&]() -> std::shared_ptr<void> {
         fs::create_directories(data);
         EXPECT_EQ(::mkfifo(lock.c_str(), 0600), 0);
         return nullptr;
       },
       [&] { return lock.string() + " is not a regular file"; }},
      // Taken as a lock, it would keep a second app out only by chance.
      {"a FIFO for the runtime folder's lock",
       [&]() -> std::shared_ptr<void> {
         fs::create_directories(data);
         fs::create_directories(run);
         fs::permissions(run, fs::perms::owner_all);
         EXPECT_EQ(::mkfifo((run / "instance.lock").c_str(), 0600), 0);
         return nullptr;
       },
       [&] { return (run / "instance.lock").string() + " is not a regular file"; }, false, InstanceError::Kind::files},
      // Only looking at it would let a second app start beside the first.
      {"a lock that cannot be written in a folder that can",
       [&]() -> std::shared_ptr<void> {
         fs::create_directories(data);
         std::ofstream(lock) << "";
         return std::make_shared<test::Frozen>(lock, test::Frozen::Kind::entry);
       },
       [&] { return "cannot open " + lock.string() + " for writing: "; }, true},
      // Started as root on a user's folder, it would leave files that user
      // cannot use.
      {"a data folder of another user",
       [&]() -> std::shared_ptr<void> {
         fs::create_directories(data);
         EXPECT_EQ(::chown(data.c_str(), 12345, 12345), 0);
         return nullptr;
       },
       [&] { return data.string() + " belongs to another user"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    fs::remove_all(data);
    run = tmp / ("run" + std::to_string(n++));
    auto made = c.make();
    const auto listing = [&] { return std::vector<fs::path>(fs::directory_iterator(data), fs::directory_iterator{}); };
    const auto before = listing();
    SingleInstanceOptions options;
    options.dir = run;
    options.data_dir = data;
    options.launch_wait = 200ms;
    const LaunchRequest self{{"vexlo"}, "/"};
    const auto started = std::chrono::steady_clock::now();
    for (const auto& error :
         {error_of(claim_single_instance(options, self)), error_of(hand_over_to_running(options, self))}) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_TRUE(error.cause.starts_with(c.cause())) << error.cause;
      EXPECT_EQ(error.path, c.kind == InstanceError::Kind::files ? run : data);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(fs::exists(options.dir / "instance.sock"));
  }
  if (!root) GTEST_SKIP() << "needs root to make a file immutable and act on another user's folder";
}

// Where the data folder is missing, a file, or cannot be written, no app can
// lose chats in it: the app starts (its set-up then says what is wrong, or
// its saves do), and only an instance that holds the lock keeps it out.
TEST(SingleInstance, AnAppStartsWhereItsDataFolderCannotBeWrittenUnlessTheLockIsHeld) {
  test::TempDir tmp;
  const fs::path data = tmp / "data";
  const struct {
    const char* name;
    std::function<std::unique_ptr<test::Frozen>()> make;
  } cases[] = {
      {"a file in the folder's place",
       [&] {
         std::ofstream(data) << "x";
         return nullptr;
       }},
      {"a folder nothing can be created in",
       [&] {
         fs::create_directories(data);
         return std::make_unique<test::Frozen>(data, test::Frozen::Kind::folder);
       }},
  };
  int n = 0;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    auto frozen = c.make();
    if (frozen && !frozen->ok()) {
      skipped.emplace_back(c.name);
      continue;
    }
    SingleInstanceOptions options;
    options.dir = tmp / ("run" + std::to_string(n++));
    options.data_dir = data;
    EXPECT_TRUE(looking_finds<NoInstance>(options, {{"vexlo"}, "/"}));
    EXPECT_NE(claim_first(options), nullptr);
    EXPECT_FALSE(fs::exists(data / "instance.lock"));
  }
  // A lock already held there still counts, written or not.
  fs::remove_all(data);
  LockHolder holder(data, (tmp / "gone").string() + "\n");
  ASSERT_TRUE(holder.held());
  test::Frozen frozen_lock(data / "instance.lock", test::Frozen::Kind::entry);
  test::Frozen frozen(data, test::Frozen::Kind::folder);
  if (frozen.ok() && frozen_lock.ok()) {
    SingleInstanceOptions options;
    options.dir = tmp / "run-held";
    options.data_dir = data;
    options.launch_wait = 200ms;
    const auto error = error_of(claim_single_instance(options, {{"vexlo"}, "/"}));
    EXPECT_EQ(error.kind, InstanceError::Kind::data_in_use);
  } else {
    skipped.emplace_back("a held lock in a folder nothing can be created in");
  }
  if (!skipped.empty()) GTEST_SKIP() << "no way to make a folder unwritable here for: " << skipped.front();
}

// A program that holds the data folder is named by its record only where
// the record can name one: a line of UTF-8 text no longer than a file name
// and its process number. Any other record names nobody, and no text of it
// reaches the refusal.
TEST(SingleInstance, TheDataFolderHolderIsNamedOnlyByARecordThatCanNameIt) {
  const struct {
    std::string record;
    std::string named;  // empty: nobody
  } cases[] = {
      {"\nvexlo-driver (process 12)\n", "vexlo-driver (process 12)"},
      {"\nsürücü (process 12)\n", "sürücü (process 12)"},
      {"\nvexlo-driver \xFF\xFE (process 12)\n", ""},
      {"\n" + std::string(4000, 'a') + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    test::TempDir tmp;
    const fs::path data = tmp / "data";
    LockHolder holder(data, c.record);
    ASSERT_TRUE(holder.held());
    const auto claimed = claim_data_folder(data);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().kind, InstanceError::Kind::data_in_use);
    EXPECT_EQ(claimed.error().holder, c.named);
    const std::string lock = (data / "instance.lock").string();
    EXPECT_EQ(claimed.error().cause, (c.named.empty() ? "another program" : c.named) + " holds " + lock);
  }
}

TEST(SingleInstance, AQuittingInstanceTakesNoLaunchAndTheNextStartsOnceItIsGone) {
  Serving first(2s);
  ASSERT_NE(first.server, nullptr);
  SingleInstanceOptions later = first.options;
  later.launch_wait = 200ms;
  first.server->stop_taking_launches();
  first.server->stop_taking_launches();
  EXPECT_FALSE(fs::exists(first.options.dir / "instance.sock"));
  const LaunchRequest self{{"vexlo", "during the quit"}, "/"};
  // It still holds its locks: a launch waits for it, and here gives up.
  const auto start = std::chrono::steady_clock::now();
  const auto error = error_of(hand_over_to_running(later, self));
  EXPECT_GE(std::chrono::steady_clock::now() - start, later.launch_wait);
  EXPECT_EQ(error.kind, InstanceError::Kind::no_answer);
  EXPECT_EQ(error.cause, "the running instance does not answer");
  // Gone: the launch starts an app of its own.
  first.server.reset();
  EXPECT_TRUE(looking_finds<NoInstance>(later, self));
  EXPECT_TRUE(first.received.so_far().empty());
}

TEST(SingleInstance, AnInstanceAskedToEndTakesNoLaunchFromTheMomentTheSignalIsSent) {
  // The signal is caught by a thread that then stays behind (as one on a
  // busy machine does), or not caught yet at all: either way the quit it
  // starts never comes to stop the server here.
  for (const bool caught : {true, false}) {
    SCOPED_TRACE(caught ? "caught" : "on its way");
    test::TempDir tmp;
    SingleInstanceOptions options;
    options.dir = tmp / "run";
    options.launch_wait = 200ms;
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(told[0]);
      static int tell = -1;
      tell = told[1];
      if (caught) {
        handle_termination_signals(
            [](int, void*) {
              (void)!::write(tell, "s", 1);
              for (;;) ::pause();
            },
            nullptr);
      } else {
        block_termination_signals();  // in every thread started from here
      }
      auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
      if (!claimed || !std::holds_alternative<std::unique_ptr<InstanceServer>>(*claimed)) ::_exit(2);
      std::get<std::unique_ptr<InstanceServer>>(*claimed)->set_handler([](LaunchRequest) {});
      (void)!::write(tell, "r", 1);
      for (;;) ::pause();
    }
    ::close(told[1]);
    std::shared_ptr<void> ending(nullptr, [child, fd = told[0]](void*) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ::close(fd);
    });
    char said = 0;
    ASSERT_EQ(::read(told[0], &said, 1), 1);
    ASSERT_EQ(said, 'r');
    const LaunchRequest self{{"vexlo"}, "/"};
    // Before the signal a launch is taken, however slowly a busy machine
    // lets it through; only the launch after it is held to the short wait.
    SingleInstanceOptions patient = options;
    patient.launch_wait = 30s;
    ASSERT_TRUE(hands_over(patient, self));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    if (caught) {
      ASSERT_EQ(::read(told[0], &said, 1), 1);
      ASSERT_EQ(said, 's');
    }
    const auto error = error_of(hand_over_to_running(options, self));
    EXPECT_EQ(error.kind, InstanceError::Kind::no_answer);
    EXPECT_EQ(error.cause, "the running instance did not take the launch");
  }
}

TEST(SingleInstance, IdlePeersThatKeepComingBackKeepNoLaunchOut) {
  // An idle peer is never cut off by its own deadline here.
  Serving first(30s);
  ASSERT_NE(first.server, nullptr);
  // 64 idle peers of the same user, each back as soon as it is let go: more
  // than the server hears at once and its queue holds.
  std::atomic<int> connected{0};
  std::atomic<bool> stop{false};
  std::vector<std::jthread> idle;
  struct Stop {
    std::atomic<bool>& stop;
    std::unique_ptr<InstanceServer>& server;
    ~Stop() {
      stop = true;
      // Lets every peer go, and refuses the ones still waiting.
      server.reset();
    }
  } stopping{stop, first.server};
  for (int i = 0; i < 64; ++i) {
    idle.emplace_back([&] {
      while (!stop) {
        const int fd = connect_peer(first.options.dir);
        if (fd < 0) continue;
        ++connected;
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
        ::close(fd);
      }
    });
  }
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       connected < static_cast<int>(2 * max_launch_connections) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(connected, static_cast<int>(2 * max_launch_connections)) << "the idle peers never filled the queue";
  // The launch, with the default deadline.
  SingleInstanceOptions later;
  later.dir = first.options.dir;
  ASSERT_TRUE(hands_over(later, {{"vexlo", "later"}, "/"}));
  ASSERT_TRUE(first.received.wait_for(1));
  EXPECT_EQ(first.received.so_far()[0].args.back(), "later");
}

}  // namespace
}  // namespace vexlo::platform
