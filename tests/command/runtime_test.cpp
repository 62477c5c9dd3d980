#include "command/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>

#include "support/driver_process.h"
#include "support/pids_limit.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
using namespace std::chrono_literals;
using test::err_value;
using test::ok_value;

constexpr auto refused_thread = "İç hata: Resource temporarily unavailable (os error 11)";

// A thread starter that refuses, as the system does, while `refuse` is set.
ThreadStarter refusing_starter(const std::shared_ptr<std::atomic<bool>>& refuse) {
  return [refuse](std::function<void()> body) {
    if (refuse->load()) throw std::system_error(EAGAIN, std::generic_category());
    start_detached_thread(std::move(body));
  };
}

// Jobs that keep their threads until released, each run through one of the
// runtime's calls beside the test; each answers 1.
class HeldJobs {
 public:
  ~HeldJobs() { release(); }
  // Runs `call(hold)`, where `hold` is a body that keeps its thread, and
  // waits until it does. A job that ended a moment ago counts until its
  // thread is idle again, so a refusal is tried again (for a minute at most).
  template <class Call>
  void add(Call call) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const int before = running_.load();
      auto job = std::async(std::launch::async, [this, call] { return call(hold_); });
      while (running_.load() == before && job.wait_for(5ms) != std::future_status::ready) {
      }
      if (running_.load() != before) {
        held_.push_back(std::move(job));
        return;
      }
      const CommandResult answer = job.get();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the job never held its thread: " << (answer ? answer->dump() : answer.error().dump());
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  // Lets them end, and checks their answers.
  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
    for (auto& f : held_) EXPECT_EQ(f.get(), json(1));
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> waiting_ = release_.get_future().share();
  bool released_ = false;
  std::atomic<int> running_{0};
  std::function<CommandResult()> hold_ = [this]() -> CommandResult {
    ++running_;
    waiting_.wait();
    return json(1);
  };
  std::vector<std::future<CommandResult>> held_;
};

// A finished job stops counting once its thread is idle again, a moment
// after its answer: `call`'s answer once it is no refusal (tried for a
// minute at most: a loaded machine may take that long to idle a thread).
template <class Call>
CommandResult once_idle(Call call) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  CommandResult answer = call();
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    answer = call();
  }
  return answer;
}

TEST(Runtime, AFullBlockingPoolRefusesClearlyAndRecovers) {
  Runtime runtime(RuntimeLimits{8, 2, start_detached_thread});
  HeldJobs held;
  for (int i = 0; i < 2; ++i) held.add([&](auto hold) { return runtime.run_blocking(hold); });
  EXPECT_EQ(runtime.run_blocking([] { return CommandResult(json(2)); }).error(),
            "Aynı anda çalışabilecek iş sayısına (2) ulaşıldı; biri bitince yeniden deneyin.");
  held.release();
  // The threads that ended their jobs take new ones.
  EXPECT_EQ(once_idle([&] { return runtime.run_blocking([] { return CommandResult(json(3)); }); }), json(3));
}

// Jobs that wait on outside servers hold their share of the blocking pool at
// most: past it they are refused at once while other jobs still run, and a
// job whose thread the system refused gives its place back.
TEST(Runtime, OutsideJobsHoldTheirShareOfTheBlockingPoolAtMost) {
  const auto refuse = std::make_shared<std::atomic<bool>>(true);
  Runtime runtime(RuntimeLimits{8, 3, refusing_starter(refuse), 2});
  const auto outside = [&](auto body) { return runtime.run_outside(body, "busy"); };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outside([] { return CommandResult(json(0)); }).error(), refused_thread);
  refuse->store(false);

  HeldJobs held;
  for (int i = 0; i < 2; ++i) held.add(outside);
  EXPECT_EQ(outside([] { return CommandResult(json(2)); }).error(), "busy");
  EXPECT_EQ(runtime.run_blocking([] { return CommandResult(json(3)); }), json(3));
  held.release();
  EXPECT_EQ(once_idle([&] { return outside([] { return CommandResult(json(4)); }); }), json(4));
}

// Reserved jobs find a thread while ordinary and outside jobs hold all of
// theirs: the pool's reserve is theirs alone, and only once they hold it too
// is one refused (naming every thread it may take).
TEST(Runtime, ReservedJobsRunWhileTheShareIsFull) {
  Runtime runtime(RuntimeLimits{8, 3, start_detached_thread, 2, 1});
  HeldJobs held;
  for (int i = 0; i < 2; ++i) held.add([&](auto hold) { return runtime.run_outside(hold, "busy"); });
  held.add([&](auto hold) { return runtime.run_blocking(hold); });
  const std::string full = "Aynı anda çalışabilecek iş sayısına (3) ulaşıldı; biri bitince yeniden deneyin.";
  EXPECT_EQ(runtime.run_blocking([] { return CommandResult(json(2)); }).error(), full);
  EXPECT_EQ(runtime.run_outside([] { return CommandResult(json(2)); }, "busy").error(), "busy");
  EXPECT_EQ(runtime.run_reserved([] { return CommandResult(json(3)); }), json(3));

  held.add([&](auto hold) { return runtime.run_reserved(hold); });
  EXPECT_EQ(runtime.run_reserved([] { return CommandResult(json(4)); }).error(),
            "Aynı anda çalışabilecek iş sayısına (4) ulaşıldı; biri bitince yeniden deneyin.");
  held.release();
  EXPECT_EQ(once_idle([&] { return runtime.run_blocking([] { return CommandResult(json(5)); }); }), json(5));
}

// File tool jobs hold their part of the pool at most: with the share held
// and every file tool job that may run held too (searches of a large tree,
// a caller sending many), one more is refused at once, and a reserved job
// (stopping a server) still finds the rest of the reserve.
TEST(Runtime, FileToolJobsLeaveTheRestOfTheReserve) {
  Runtime runtime(RuntimeLimits{8, 3, start_detached_thread, 2, 2, 1});
  HeldJobs held;
  for (int i = 0; i < 3; ++i) held.add([&](auto hold) { return runtime.run_blocking(hold); });
  held.add([&](auto hold) { return runtime.run_file_tool(hold); });
  EXPECT_EQ(runtime.run_file_tool([] { return CommandResult(json(2)); }),
            CommandResult(std::unexpected(
                json("Aynı anda çalışabilecek iş sayısına (1) ulaşıldı; biri bitince yeniden deneyin."))));
  EXPECT_EQ(runtime.run_reserved([] { return CommandResult(json(3)); }), json(3));
  held.release();
  EXPECT_EQ(once_idle([&] { return runtime.run_file_tool([] { return CommandResult(json(4)); }); }), json(4));
}

// The app's own limits: with every general thread of the blocking pool held,
// a reserved job still runs; the file tools hold twelve threads at most, and
// a thirteenth is refused while the reserve keeps a thread for the rest.
TEST(Runtime, TheAppsLimitsKeepAReserveAndCapTheFileTools) {
  Runtime runtime;
  HeldJobs held;
  for (std::size_t i = 0; i < max_blocking_threads; ++i) held.add([&](auto hold) { return runtime.run_blocking(hold); });
  EXPECT_EQ(runtime.run_blocking([] { return CommandResult(json(2)); }).error(),
            "Aynı anda çalışabilecek iş sayısına (64) ulaşıldı; biri bitince yeniden deneyin.");
  ASSERT_EQ(runtime.run_reserved([] { return CommandResult(json(3)); }), json(3));
  for (int i = 0; i < 12; ++i) held.add([&](auto hold) { return runtime.run_file_tool(hold); });
  EXPECT_EQ(runtime.run_file_tool([] { return CommandResult(json(4)); }).error(),
            "Aynı anda çalışabilecek iş sayısına (12) ulaşıldı; biri bitince yeniden deneyin.");
  EXPECT_EQ(runtime.run_reserved([] { return CommandResult(json(5)); }), json(5));
}

// A refused thread answers the call and the app goes on: through the task
// pool (any asynchronous command) and the blocking pool.
TEST(Runtime, ARefusedThreadAnswersTheCall) {
  const auto refuse = std::make_shared<std::atomic<bool>>(true);
  test::TestApp app;
  app.managed().runtime = std::make_shared<Runtime>(RuntimeLimits{8, 8, refusing_starter(refuse)});
  EXPECT_EQ(err_value(app.call("sessions_list", {{"bucket", "b1"}})), refused_thread);
  EXPECT_EQ(app.managed().runtime->run_blocking([] { return CommandResult(json(1)); }).error(), refused_thread);
  refuse->store(false);
  EXPECT_EQ(ok_value(app.call("sessions_list", {{"bucket", "b1"}})), json::array());
  EXPECT_EQ(app.managed().runtime->run_blocking([] { return CommandResult(json(1)); }), json(1));
}

// The same through vexlo-driver, with the system itself refusing: the driver
// is confined to a pids cgroup that allows no new thread.
TEST(Runtime, RefusedThreadsThroughTheDriver) {
  test::TempDir dir;
  test::DriverProcess driver(test::xdg_env(dir));
  driver.send({{"id", 1}, {"cmd", "settings_read"}});
  ASSERT_TRUE(driver.read_reply(1));
  test::PidsLimit limit(driver.pid());
  if (!limit.ok()) GTEST_SKIP() << "no pids cgroup can be made here";
  limit.freeze();
  driver.send({{"id", 2}, {"cmd", "sessions_list"}, {"args", {{"bucket", "b1"}}}});
  const auto refused = driver.read_reply(2);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ((*refused)["value"], refused_thread);
  limit.lift();
  driver.send({{"id", 3}, {"cmd", "sessions_list"}, {"args", {{"bucket", "b1"}}}});
  EXPECT_EQ(driver.read_reply(3).value()["value"], json::array());
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace
}  // namespace vexlo
