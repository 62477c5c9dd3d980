/*
 * Tests how a command invocation reads its JSON arguments and how the runtime runs work. Argument
 * reads are strict: each typed read yields either the value or an error text that names the key,
 * the command and the reason. Strings, integers and floats are not converted into one another,
 * except that an integer may be read as a double. It also checks channel arguments that forward
 * messages to the host, that a throwing blocking task becomes an error, and that blocking spawned
 * tasks all run at once.
 */
#include "command/command.h"

#include <gtest/gtest.h>

#include "command/managed.h"
#include "command/runtime.h"
#include "platform/headless_host.h"

namespace vexlo {
namespace {

struct ArgFixture : ::testing::Test {
  Managed managed;
  platform::HeadlessHost host;
  // Every invocation is named cmd_x and shares the fixture's managed state and headless host, so
  // the test can read what channels send.
  Invocation make(json args) { return Invocation{"cmd_x", std::move(args), managed, host}; }
};

TEST_F(ArgFixture, TypesAreStrict) {
  auto in = make(json::parse(R"({"n":-1,"f":1.5,"s":"3","u":3,"b":true,"big":4294967296,"nul":null})"));
  EXPECT_EQ(in.arg<std::uint32_t>("u").value(), 3u);
  EXPECT_EQ(in.arg<std::uint32_t>("n").error(),
            "invalid args `n` for command `cmd_x`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(in.arg<std::uint64_t>("f").error(),
            "invalid args `f` for command `cmd_x`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(in.arg<std::uint64_t>("s").error(),
            "invalid args `s` for command `cmd_x`: invalid type: string \"3\", expected u64");
  // 4294967296 is one past the u32 maximum, so the range check refuses it, not the type check.
  EXPECT_EQ(in.arg<std::uint32_t>("big").error(),
            "invalid args `big` for command `cmd_x`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(in.arg<std::int64_t>("n").value(), -1);
  // An integer reads as a double, but a float does not read as an integer, as the f case above
  // shows.
  EXPECT_EQ(in.arg<double>("u").value(), 3.0);
  EXPECT_EQ(in.arg<bool>("b").value(), true);
  EXPECT_EQ(in.arg<std::string>("u").error(),
            "invalid args `u` for command `cmd_x`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(in.arg<std::string>("missing").error(),
            "invalid args `missing` for command `cmd_x`: missing required key missing");
  // Any JSON value, null included, is taken for a json argument; a missing one is not.
  EXPECT_EQ(in.arg<json>("nul").value(), json(nullptr));
  EXPECT_FALSE(in.arg<json>("missing"));
  // A required string given as null is refused.
  EXPECT_EQ(in.arg<std::string>("nul").error(),
            "invalid args `nul` for command `cmd_x`: invalid type: null, expected a string");
}

TEST_F(ArgFixture, OptionalNullCountsAsMissing) {
  auto in = make(json::parse(R"({"a":null,"b":"x","c":5})"));
  // Null and an absent key both give an empty optional, while a present value of the wrong type is
  // still an error.
  EXPECT_EQ(in.opt_arg<std::string>("a").value(), std::nullopt);
  EXPECT_EQ(in.opt_arg<std::string>("zz").value(), std::nullopt);
  EXPECT_EQ(in.opt_arg<std::string>("b").value(), "x");
  EXPECT_FALSE(in.opt_arg<std::string>("c"));
}

TEST_F(ArgFixture, ChannelArgument) {
  auto in = make(json::parse(R"({"onOutput":{"__channel":7},"plain":{"__channel":"x"}})"));
  // An object holding a numeric __channel becomes a channel, and what is sent on it reaches the
  // host under that id, here 7.
  auto ch = in.arg<Channel>("onOutput");
  ASSERT_TRUE(ch);
  ch->send(json{{"x", 1}});
  const std::vector<json> expected{json{{"x", 1}}};
  EXPECT_EQ(host.channel_messages(7), expected);
  // A string id is not a channel.
  EXPECT_FALSE(in.arg<Channel>("plain"));
  // Elsewhere the same object is plain data.
  EXPECT_EQ(in.arg<json>("onOutput").value(), json::parse(R"({"__channel":7})"));
}

TEST(Runtime, RunBlockingTurnsAThrowIntoAnInternalError) {
  Runtime runtime;
  auto r = runtime.run_blocking([]() -> CommandResult { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r);
  // The exception's message is kept after a fixed prefix.
  EXPECT_EQ(r.error(), "İç hata: boom");
  // The pool goes on working.
  EXPECT_EQ(runtime.run_blocking([]() -> CommandResult { return json(5); }).value(), json(5));
}

TEST(Runtime, ManyLongWaitsDoNotStarveTheTaskPool) {
  // Shared with the tasks, which may still be waking up when the test ends.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  Runtime runtime;
  // If spawned tasks had to wait for a fixed number of workers below 64, some would never start,
  // and the wait below would time out after 60 seconds.
  constexpr int waiting = 64;
  for (int i = 0; i < waiting; ++i) {
    runtime.spawn([gate] {
      std::unique_lock lock(gate->m);
      ++gate->started;
      gate->cv.notify_all();
      // Each task counts itself as started and wakes the test, then blocks with the lock released
      // until release is set, so no task ends before all have started.
      gate->cv.wait(lock, [&] { return gate->release; });
    });
  }
  std::unique_lock lock(gate->m);
  // Every task runs at once even though all of them block.
  EXPECT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate->started == waiting; }));
  // Releasing the tasks lets every blocked task return before the test finishes.
  gate->release = true;
  gate->cv.notify_all();
}

}  // namespace
}  // namespace vexlo
