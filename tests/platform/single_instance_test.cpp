#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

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
};

std::unique_ptr<InstanceServer> claim_first(const SingleInstanceOptions& options) {
  auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
  if (!claimed) ADD_FAILURE() << claimed.error();
  if (!claimed || !std::holds_alternative<std::unique_ptr<InstanceServer>>(*claimed)) return nullptr;
  return std::move(std::get<std::unique_ptr<InstanceServer>>(*claimed));
}

bool hands_over(const SingleInstanceOptions& options, const LaunchRequest& request) {
  auto claimed = claim_single_instance(options, request);
  if (!claimed) ADD_FAILURE() << claimed.error();
  return claimed && std::holds_alternative<HandedOver>(*claimed);
}

TEST(LaunchRequest, BytesTravelUnchangedAndBadMessagesAreRefused) {
  const LaunchRequest request{{"/usr/bin/vexlo", "vexlo://\xff", "", std::string("a\0b", 3)}, "/home/\xc3\x28"};
  const std::string bytes = encode_launch_request(request);
  EXPECT_EQ(decode_launch_request(bytes), request);
  for (const std::string& bad :
       {bytes.substr(0, bytes.size() - 1), bytes + "x", "VXL2" + bytes.substr(4), std::string()}) {
    EXPECT_FALSE(decode_launch_request(bad).has_value());
  }
  std::string too_many = encode_launch_request({{}, ""});
  too_many.replace(too_many.size() - 4, 4, std::string("\x01\x10\x00\x00", 4));  // 4097 arguments
  EXPECT_FALSE(decode_launch_request(too_many).has_value());
}

TEST(LaunchRequest, WhatWouldPassTheLimitsIsLeftOut) {
  const std::string huge(max_launch_request_bytes, 'x');
  const LaunchRequest over{{"vexlo", "vexlo://open", huge, "after"}, "/"};
  auto decoded = decode_launch_request(encode_launch_request(over));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"vexlo", "vexlo://open"}));
  const LaunchRequest many{std::vector<std::string>(max_launch_request_args + 5, "a"), huge};
  const std::string bytes = encode_launch_request(many);
  EXPECT_LE(bytes.size(), max_launch_request_bytes);
  decoded = decode_launch_request(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_LT(decoded->cwd.size(), huge.size());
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
    EXPECT_EQ(received.requests[0], second);
    EXPECT_EQ(received.requests[1].args, std::vector<std::string>{"/usr/bin/vexlo"});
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
  options.connect_wait = 200ms;
  fs::create_directories(options.dir);
  int lock = ::open((options.dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, options.connect_wait);
  ASSERT_FALSE(claimed.has_value());
  EXPECT_EQ(claimed.error(), "the running instance does not answer");
  ::close(lock);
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
  EXPECT_NE(claimed.error().find("belongs to another user"), std::string::npos);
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
  EXPECT_EQ(received.requests.size(), 1u);
  EXPECT_EQ(received.requests[0].args.back(), "mine");
}

}  // namespace
}  // namespace vexlo::platform
