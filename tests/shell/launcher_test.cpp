#include "shell/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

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

// launch_app in a child process without a display, as the launcher's main
// runs it: its exit code and standard error.
Ended launch_in_child(const std::vector<std::string>& args, const platform::SingleInstanceOptions& options,
                      const fs::path& app) {
  const fs::path err = app.parent_path() / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 2) != 2) ::_exit(99);
    auto launched = launch_app(args, options, app);
    if (!launched) fail_launch(launched.error());
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(err)};
}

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
  const Ended ended = launch_in_child({"/usr/bin/vexlo", "vexlo://settings/general"}, options, fake_app(tmp.path()));
  EXPECT_EQ(ended.code, 0) << ended.err;
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] { return !requests.empty(); }));
  EXPECT_EQ(requests[0].args, (std::vector<std::string>{"/usr/bin/vexlo", "vexlo://settings/general"}));
  EXPECT_FALSE(fs::exists(tmp / "started"));
}

TEST(Launcher, ALaunchThatCanNeitherHandOverNorCheckTheLockEndsWithItsReasonAndStartsNothing) {
  test::TempDir tmp;
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  // An instance that holds the lock and takes connections but never answers.
  const auto silent_instance = [](const fs::path& dir) {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    const int lock = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(lock, F_OFD_SETLK, &whole), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener, 4), 0);
    return std::shared_ptr<void>(nullptr, [lock, listener](void*) {
      ::close(listener);
      ::close(lock);
    });
  };
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>(const fs::path& dir)> make;
    bool freezes;
    const char* says;
    const char* fix;
  } cases[] = {
      {"the runtime folder is a link",
       [&](const fs::path& dir) {
         fs::create_directory_symlink(elsewhere, dir);
         return nullptr;
       },
       false, "Vexlo did not start: cannot open {dir}: ", "Fix or remove that folder"},
      {"nothing can be created in the runtime folder",
       [&](const fs::path& dir) {
         fs::create_directories(dir);
         ::chmod(dir.c_str(), 0700);
         return std::make_shared<test::Frozen>(dir, test::Frozen::Kind::folder);
       },
       true, "Vexlo did not start: cannot open {dir}/instance.lock: ", "Fix or remove that folder"},
      {"the running instance does not answer", silent_instance, false,
       "Vexlo did not start: the running instance did not take the launch.\n",
       "Another Vexlo of yours holds {dir}/instance.lock"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp / ("run" + std::to_string(n));
    const fs::path app_dir = tmp / ("app" + std::to_string(n++));
    fs::create_directories(app_dir);
    platform::SingleInstanceOptions options;
    options.dir = dir;
    options.io_timeout = 300ms;
    auto held = c.make(dir);
    if (c.freezes && !std::static_pointer_cast<test::Frozen>(held)->ok()) continue;
    const Ended ended = launch_in_child({"vexlo", "vexlo://open"}, options, fake_app(app_dir));
    EXPECT_EQ(ended.code, 1);
    const auto fill = [&](std::string text) {
      for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
        text.replace(at, 5, dir.string());
      }
      return text;
    };
    EXPECT_TRUE(ended.err.starts_with(fill(c.says))) << ended.err;
    EXPECT_NE(ended.err.find(fill(c.fix)), std::string::npos) << ended.err;
    EXPECT_FALSE(fs::exists(app_dir / "started"));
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
