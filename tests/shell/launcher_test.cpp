#include "shell/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "support/frozen.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for the app program: writes the arguments it was started with,
// one a line, to "started" beside it.
fs::path fake_app(const fs::path& dir) {
  const fs::path app = dir / "vexlo-app";
  test::write_file(app, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started\"\n");
  fs::permissions(app, fs::perms::owner_all);
  return app;
}

struct Ended {
  int code = -1;
  std::string err;
};

// Starts launch_app in a child process without a display, as the launcher's
// main runs it, with its standard error in "stderr" beside `app`.
pid_t start_launch(const std::vector<std::string>& args, const platform::SingleInstanceOptions& options,
                   const fs::path& app) {
  const fs::path err = app.parent_path() / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 2) != 2) ::_exit(99);
    // Nothing of the test's: a lock held through an inherited descriptor
    // would be this launch's own.
    ::close_range(3, ~0U, 0);
    auto launched = launch_app(args, options, app);
    if (!launched) fail_launch(launched.error());
    ::_exit(0);
  }
  return child;
}

// The exit code and standard error of a launch started so; a launch still
// running after a minute is ended and reads as code -1.
Ended launch_ended(pid_t child, const fs::path& app) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return {};
    }
    std::this_thread::sleep_for(10ms);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(app.parent_path() / "stderr")};
}

Ended launch_in_child(const std::vector<std::string>& args, const platform::SingleInstanceOptions& options,
                      const fs::path& app) {
  return launch_ended(start_launch(args, options, app), app);
}

// An app that holds the instance lock of runtime folder `dir` and listens
// there, but never accepts a launch unless the test does.
struct HeldInstance {
  explicit HeldInstance(const fs::path& dir) : socket(dir / "instance.sock") {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(lock, F_OFD_SETLK, &whole), 0);
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener, 4), 0);
  }
  ~HeldInstance() {
    stop_listening();
    release();
  }
  HeldInstance(const HeldInstance&) = delete;
  HeldInstance& operator=(const HeldInstance&) = delete;
  void stop_listening() {
    if (listener < 0) return;
    fs::remove(socket);
    ::close(std::exchange(listener, -1));
  }
  void release() {
    if (lock >= 0) ::close(std::exchange(lock, -1));
  }

  fs::path socket;
  int lock = -1;
  int listener = -1;
};

TEST(Launcher, WithNoAppRunningTheAppTakesTheLaunchOverWithItsArguments) {
  test::TempDir tmp;
  platform::SingleInstanceOptions options;
  options.dir = tmp / "run";
  const fs::path app = fake_app(tmp.path());
  const Ended ended = launch_in_child({"/usr/bin/vexlo", "--minimized", "vexlo://open"}, options, app);
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(test::read_file(tmp / "started"), "--minimized\nvexlo://open\n");
  // The lock was left for the app to take.
  EXPECT_FALSE(fs::exists(options.dir / "instance.sock"));
}

TEST(Launcher, ALaunchWhileTheAppRunsIsHandedOverAndStartsNothing) {
  test::TempDir tmp;
  platform::SingleInstanceOptions options;
  options.dir = tmp / "run";
  options.data_dir = tmp / "data";
  auto claimed = platform::claim_single_instance(options, {{"vexlo"}, "/"});
  ASSERT_TRUE(claimed.has_value()) << claimed.error().cause;
  auto& server = std::get<std::unique_ptr<platform::InstanceServer>>(*claimed);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<platform::LaunchRequest> requests;
  server->set_handler([&](platform::LaunchRequest r) {
    std::lock_guard guard(mutex);
    requests.push_back(std::move(r));
    arrived.notify_all();
  });
  // From the app's session, and from another one on the same data (its
  // runtime folder elsewhere, as without XDG_RUNTIME_DIR).
  for (const fs::path& runtime : {options.dir, tmp / "cache" / "run"}) {
    SCOPED_TRACE(runtime);
    platform::SingleInstanceOptions launch = options;
    launch.dir = runtime;
    const Ended ended = launch_in_child({"/usr/bin/vexlo", runtime.string()}, launch, fake_app(tmp.path()));
    EXPECT_EQ(ended.code, 0) << ended.err;
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] { return !requests.empty(); }));
    EXPECT_EQ(requests.back().args, (std::vector<std::string>{"/usr/bin/vexlo", runtime.string()}));
    requests.clear();
    EXPECT_FALSE(fs::exists(tmp / "started"));
  }
}

TEST(Launcher, ALaunchLeftUnansweredByAQuittingAppStartsTheAppOnceTheOldOneIsGone) {
  test::TempDir tmp;
  platform::SingleInstanceOptions options;
  options.dir = tmp / "run";
  options.data_dir = tmp / "data";
  const fs::path app = fake_app(tmp.path());
  // The app as it quits: it takes the launch's connection and hangs up
  // without an answer, twice (the launch tries again), stops listening and
  // ends.
  HeldInstance quitting(options.dir);
  const pid_t child = start_launch({"/usr/bin/vexlo", "vexlo://open"}, options, app);
  const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    pollfd ready[] = {{quitting.listener, POLLIN, 0}, {child_fd, POLLIN, 0}};
    ASSERT_GT(::poll(ready, 2, 30'000), 0) << "the launch never came";
    ASSERT_EQ(ready[1].revents, 0) << "the launch ended: " << launch_ended(child, app).err;
    const int peer = ::accept4(quitting.listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    char buffer[4096];
    while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(peer);
  }
  quitting.stop_listening();
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the launch ended before the app was gone";
  quitting.release();
  const Ended ended = launch_ended(child, app);
  ::close(child_fd);
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(test::read_file(tmp / "started"), "vexlo://open\n");
}

TEST(Launcher, ALaunchThatCanNeitherHandOverNorCheckTheLockEndsWithItsReasonAndStartsNothing) {
  test::TempDir tmp;
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path& dir, const fs::path& data)> make;
    bool freezes;
    const char* says;
    const char* fix;
    bool needs_root = false;  // to make a file immutable, or act on another user's folder
  } cases[] = {
      {"the runtime folder is a link",
       [&](const fs::path& dir, const fs::path&) {
         fs::create_directory_symlink(elsewhere, dir);
         return nullptr;
       },
       false, "Vexlo did not start: cannot open {dir}: ", "Fix or remove that folder"},
      {"nothing can be created in the runtime folder",
       [&](const fs::path& dir, const fs::path&) {
         fs::create_directories(dir);
         ::chmod(dir.c_str(), 0700);
         return std::make_shared<test::Frozen>(dir, test::Frozen::Kind::folder);
       },
       true, "Vexlo did not start: cannot open {dir}/instance.lock: ", "Fix or remove that folder"},
      {"the running instance does not answer",
       [](const fs::path& dir, const fs::path&) { return std::make_shared<HeldInstance>(dir); }, false,
       "Vexlo did not start: the running instance did not take the launch.\n",
       "Another Vexlo of yours holds {dir}/instance.lock"},
      {"the data folder's lock is a link",
       [&](const fs::path&, const fs::path& data) {
         fs::create_directories(data);
         fs::create_symlink(elsewhere / "lock", data / "instance.lock");
         return nullptr;
       },
       false, "Vexlo did not start: cannot open {data}/instance.lock: ",
       "It keeps your chats and settings in {data} and locks that folder while it runs"},
      {"an app of another session that cannot be reached holds the data folder",
       [&](const fs::path&, const fs::path& data) {
         // It holds the lock, naming a runtime folder where it does not listen.
         auto other = std::make_shared<HeldInstance>(data);
         other->stop_listening();
         const std::string record = (elsewhere / "run").string() + "\n";
         EXPECT_EQ(::write(other->lock, record.data(), record.size()), static_cast<ssize_t>(record.size()));
         return other;
       },
       false, "Vexlo did not start: the instance holding {data}/instance.lock does not answer.\n",
       "Another Vexlo works on your chats and settings in {data}"},
      {"the data folder's lock is a FIFO",
       [&](const fs::path&, const fs::path& data) {
         fs::create_directories(data);
         EXPECT_EQ(::mkfifo((data / "instance.lock").c_str(), 0600), 0);
         return nullptr;
       },
       false, "Vexlo did not start: {data}/instance.lock is not a regular file.\n",
       "It keeps your chats and settings in {data} and locks that folder while it runs"},
      {"the data folder's lock cannot be written, the folder can",
       [&](const fs::path&, const fs::path& data) {
         fs::create_directories(data);
         test::write_file(data / "instance.lock", "");
         return std::make_shared<test::Frozen>(data / "instance.lock", test::Frozen::Kind::entry);
       },
       true, "Vexlo did not start: cannot open {data}/instance.lock for writing: ",
       "It keeps your chats and settings in {data} and locks that folder while it runs", true},
      {"the data folder belongs to another user",
       [&](const fs::path&, const fs::path& data) {
         fs::create_directories(data);
         EXPECT_EQ(::chown(data.c_str(), 12345, 12345), 0);
         return nullptr;
       },
       false, "Vexlo did not start: {data} belongs to another user.\n",
       "so it must be a folder of yours that you can write to", true},
  };
  int n = 0;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / ("run" + std::to_string(n));
    const fs::path data = tmp / ("data" + std::to_string(n));
    const fs::path app_dir = tmp / ("app" + std::to_string(n++));
    if (c.needs_root && ::geteuid() != 0) {
      skipped.emplace_back(c.name);
      continue;
    }
    fs::create_directories(app_dir);
    platform::SingleInstanceOptions options;
    options.dir = dir;
    options.data_dir = data;
    options.launch_wait = 300ms;
    auto held = c.make(dir, data);
    if (c.freezes && !std::static_pointer_cast<test::Frozen>(held)->ok()) {
      skipped.emplace_back(c.name);
      continue;
    }
    const auto listing = [&] {
      std::error_code ignored;
      std::vector<fs::path> names;
      for (fs::directory_iterator it(data, ignored), end; it != end; it.increment(ignored)) names.push_back(it->path());
      return names;
    };
    const auto before = listing();
    const Ended ended = launch_in_child({"vexlo", "vexlo://open"}, options, fake_app(app_dir));
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(listing(), before) << "the launch creates nothing in the data folder";
    const auto fill = [&](std::string text) {
      for (const auto& [name, path] : {std::pair{"{dir}", dir}, std::pair{"{data}", data}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
          text.replace(at, std::string_view(name).size(), path.string());
        }
      }
      return text;
    };
    EXPECT_TRUE(ended.err.starts_with(fill(c.says))) << ended.err;
    EXPECT_NE(ended.err.find(fill(c.fix)), std::string::npos) << ended.err;
    EXPECT_FALSE(fs::exists(app_dir / "started"));
  }
  if (!skipped.empty()) GTEST_SKIP() << "cannot be set up here: " << skipped.front();
}

// The launcher holds the termination signals from its first step; a launch
// that fails lets them in before its failure dialog waits for the user, so
// one sent before or while the dialog shows ends it, by the signal. So does
// the app's failed start, though the app catches them for its quit by then
// (which would end it with 0, as if it had run).
void ends_as_a_quit(int /*signal*/, void* /*context*/) { ::_exit(0); }

// A launch, without a display, that fails with `code` once `sig` was sent
// to it (held until then), started with `sig` ignored when `ignored`; its
// child process's id.
pid_t fail_a_launch_after(int sig, bool caught_as_the_app_does, bool ignored, int code) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 2) != 2) ::_exit(99);
    // Set either way: the test itself may run with it ignored (under nohup).
    ::signal(sig, ignored ? SIG_IGN : SIG_DFL);
    platform::block_termination_signals();
    // Its threads are made holding them, as the launcher leaves them to
    // the app; only the failure lets them in.
    if (caught_as_the_app_does) platform::handle_termination_signals(ends_as_a_quit, nullptr);
    platform::block_termination_signals();
    ::kill(::getpid(), sig);
    fail_launch("Vexlo did not start: a test.", code);
  }
  return child;
}

TEST(Launcher, AFailedLaunchEndsWhenAskedToRatherThanHoldingTheSignalsUnderItsDialog) {
  for (const bool caught_as_the_app_does : {false, true}) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << "signal " << sig
                                      << (caught_as_the_app_does ? ", caught as the app does" : ""));
      const pid_t child = fail_a_launch_after(sig, caught_as_the_app_does, false, 1);
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "exit status " << status;
    }
  }
}

// A termination signal the launch was started with ignored (a job its
// shell ran in the background, nohup) stays ignored under the failure's
// dialog, in the app too, which catches SIGTERM and SIGINT for its quit.
TEST(Launcher, ASignalIgnoredFromTheStartStaysIgnoredUnderAFailedLaunchsDialog) {
  for (const bool caught_as_the_app_does : {false, true}) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << "signal " << sig
                                      << (caught_as_the_app_does ? ", caught as the app does" : ""));
      const pid_t child = fail_a_launch_after(sig, caught_as_the_app_does, true, 7);
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "exit status " << status;
    }
  }
}

TEST(Launcher, AMissingAppProgramIsReported) {
  test::TempDir tmp;
  platform::SingleInstanceOptions options;
  options.dir = tmp / "run";
  const Ended ended = launch_in_child({"vexlo"}, options, tmp / "vexlo-app");
  EXPECT_EQ(ended.code, 1);
  EXPECT_TRUE(ended.err.starts_with("Vexlo did not start: " + (tmp / "vexlo-app").string() + " cannot be run: "))
      << ended.err;
}

TEST(Launcher, DesktopEntriesNameTheLauncherBesideTheApp) {
  test::TempDir tmp;
  test::write_file(tmp / "with" / "vexlo", "");
  test::write_file(tmp / "with" / "vexlo-app", "");
  test::write_file(tmp / "without" / "vexlo-app", "");
  const struct {
    fs::path self;
    fs::path started;
  } cases[] = {
      {tmp / "with" / "vexlo-app", tmp / "with" / "vexlo"},
      {tmp / "without" / "vexlo-app", tmp / "without" / "vexlo-app"},
      {tmp / "with" / "vexlo", tmp / "with" / "vexlo"},
      {tmp / "with" / "vexlo-probe", tmp / "with" / "vexlo-probe"},
  };
  for (const auto& c : cases) EXPECT_EQ(started_program(c.self), c.started) << c.self;
}

}  // namespace
}  // namespace vexlo
