#include "workspace/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/page_work.h"
#include "base/utf8.h"
#include "command/managed.h"
#include "platform/process/process_groups.h"
#include "platform/process/reaper_protocol.h"
#include "platform/slow_peers.h"
#include "support/driver_process.h"
#include "support/freezer.h"
#include "support/pids_limit.h"
#include "support/processes.h"
#include "support/run_as.h"
#include "support/spawn_hook.h"
#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {

// What the command line of a started `sleep ARG` holds: the program's own
// arguments are separated by NULs, so this is not found in the text of the
// shell that runs it (that shell's line holds "sleep ARG" with a blank).
std::string started_sleep(const std::string& arg) { return std::string("sleep\0", 6) + arg; }

using namespace std::chrono_literals;
using test::err_value;
using test::ok_value;
using test::wait_group_gone;

TEST(CommandRunner, TimeOutInSeconds) {
  const std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> cases = {
      {std::nullopt, 120}, {0, 1}, {1, 1}, {599, 599}, {600, 600}, {5000, 600}, {UINT64_MAX, 600}};
  for (const auto& [given, taken] : cases) EXPECT_EQ(effective_timeout_secs(given), taken);
  EXPECT_EQ(shell_argv(" ls "), (std::vector<std::string>{"bash", "--noprofile", "--norc", "-c", " ls "}));
}

class CommandRunnerTest : public ::testing::Test {
 protected:
  CommandRunnerTest() {
    std::filesystem::create_directories(app_.root() / "project");
    project_dir_ = std::filesystem::canonical(app_.root() / "project");
    key_ = app_.managed().state->register_project(project_dir_).key;
  }

  // Arguments of a run whose live output goes to `channel`.
  json run_args(const std::string& command, std::int64_t channel, const std::string& id = "call-1") {
    return json{{"project", key_}, {"id", id}, {"command", command}, {"onOutput", {{"__channel", channel}}}};
  }

  json run(const std::string& command, std::int64_t channel = 1) {
    return app_.call("tool_run_command", run_args(command, channel), 120s);
  }

  // The live text of a channel so far.
  std::string live_text(std::int64_t channel) {
    std::string text;
    for (const auto& m : app_.host().channel_messages(channel)) text += m.value("text", "");
    return text;
  }

  // Waits until the live text of `channel` holds a whole first line and
  // returns that line (the runs below print their group id first).
  std::string first_live_line(std::int64_t channel, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = live_text(channel);
      if (const auto eol = text.find('\n'); eol != std::string::npos) return text.substr(0, eol);
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no live line on channel " << channel;
    return "";
  }

  bool replied(std::int64_t id) { return !app_.host().wait_reply(id, 0ms).is_null(); }

  test::TestApp app_;
  std::filesystem::path project_dir_;
  std::string key_;
};

// The page that started a run went (its process ended): the run ends as the
// page's own stop ends it, its whole tree with it, and nothing sent for it
// (live output, the answer) reaches the page loaded after it, whose calls may
// have the same numbers. A run the gone page sent that starts only after it
// went ends at once too.
TEST_F(CommandRunnerTest, APageGoneEndsItsRunsWithTheirTreesAndHearsNothingOfThem) {
  // Each sleep's time ends in the marker (sleep takes a fraction), so its own command line holds it.
  const std::string marker = ".97" + std::to_string(::getpid()) + "79";
  const auto nap = [&](int n) { return "sleep 100" + std::to_string(n) + marker; };
  const std::int64_t id = app_.send(
      "tool_run_command",
      run_args("sh -c '" + nap(0) + " & " + nap(1) + " & (" + nap(2) + " &); echo started; " + nap(3) + "'", 3));
  ASSERT_EQ(first_live_line(3), "started");
  ASSERT_TRUE(test::wait_marker_seen(marker));
  const std::size_t heard = app_.host().messages().size();

  app_.host().page_gone();
  stop_page_work(app_.managed());
  EXPECT_TRUE(test::wait_marker_gone(marker, 10s)) << "the tree outlived its page";
  // The run has ended (its entry is gone once it answered); its answer went nowhere.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!app_.managed().state->command_ids().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(app_.managed().state->command_ids().empty());
  EXPECT_FALSE(replied(id));
  EXPECT_EQ(app_.host().messages().size(), heard);

  // Sent by the page that went, started after: it ends at once, unheard.
  Invocation late{"tool_run_command", run_args(nap(4), 4, "call-2"), app_.managed(), app_.host(),
                  app_.host().page() - 1};
  const auto result = tool_run_command(late);
  ASSERT_TRUE(result.has_value()) << result.error().dump();
  EXPECT_EQ((*result)["killed"], true);
  EXPECT_TRUE(app_.host().channel_messages(4).empty());
  EXPECT_TRUE(test::wait_marker_gone(marker, 10s));
}

TEST_F(CommandRunnerTest, LiveOutputArrivesInOrderBeforeTheAnswer) {
  const std::int64_t id = app_.send("tool_run_command", run_args("for i in 1 2 3; do echo out$i; echo err$i >&2; done; "
                                                                 "while [ ! -e go ]; do sleep 0.05; done; echo after",
                                                                 7));
  // The first lines arrive while the command still waits for the file.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (live_text(7).find("err3\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(live_text(7).find("err3\n"), std::string::npos);
  EXPECT_FALSE(replied(id));
  test::write_file(project_dir_ / "go", "");

  const json result = ok_value(app_.wait(id, 120s));
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["killed"], false);
  EXPECT_EQ(result["timedOut"], false);
  EXPECT_EQ(result["truncated"], false);
  EXPECT_TRUE(result["durationMs"].is_number_unsigned());

  // Every live message comes before the reply, and together they are the output.
  const auto messages = app_.host().messages();
  bool reply_seen = false;
  std::string stdout_text, stderr_text, all_text;
  for (const auto& m : messages) {
    if (m["kind"] == "reply" && m["id"] == id) reply_seen = true;
    if (m["kind"] != "channel" || m["channel"] != 7) continue;
    EXPECT_FALSE(reply_seen) << "live output after the reply";
    const json& event = m["message"];
    ASSERT_EQ(event.size(), 2u);
    ASSERT_FALSE(event["text"].get<std::string>().empty());
    (event["stream"] == "stdout" ? stdout_text : stderr_text) += event["text"].get<std::string>();
    all_text += event["text"].get<std::string>();
  }
  EXPECT_TRUE(reply_seen);
  EXPECT_EQ(stdout_text, "out1\nout2\nout3\nafter\n");
  EXPECT_EQ(stderr_text, "err1\nerr2\nerr3\n");
  EXPECT_EQ(result["output"], all_text);
}

TEST_F(CommandRunnerTest, AnswersTheExitCodeInTheProjectFolder) {
  struct Case {
    std::string command;
    int exit_code;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"true", 0, ""},
      {"exit 3", 3, ""},
      {"false", 1, ""},
      {"bash -c 'exit 2'", 2, ""},
      // A signal the runner did not send: 128 + its number.
      {"echo bye; kill -TERM $$", 128 + 15, "bye\n"},
      {"pwd", 0, project_dir_.string() + "\n"},
      {"echo \"$NO_COLOR $TERM\"", 0, "1 dumb\n"},
      {"   echo kept blanks", 0, "kept blanks\n"},
      {"read -r line; echo \"[$line]\"", 0, "[]\n"},
  };
  std::int64_t channel = 100;
  for (const auto& c : cases) {
    const json result = ok_value(run(c.command, channel++));
    EXPECT_EQ(result["exitCode"], c.exit_code) << c.command;
    EXPECT_EQ(result["output"], c.output) << c.command;
    EXPECT_EQ(result["killed"], false) << c.command;
  }
}

TEST_F(CommandRunnerTest, RefusesBadInputAndStartsNothing) {
  struct Case {
    json args;
    std::string message;
  };
  auto with = [&](const std::string& command) { return run_args(command, 1); };
  json unknown = with("echo hi");
  unknown["project"] = "p0000000000000000";
  json fractional = with("echo hi");
  fractional["timeoutSecs"] = 1.5;
  json negative = with("echo hi");
  negative["timeoutSecs"] = -1;
  json no_channel = with("echo hi");
  no_channel.erase("onOutput");
  const std::vector<Case> cases = {
      {unknown, "Bu oturumun proje klasörü açık değil."},
      {with(""), "Boş komut."},
      {with(" \t\n"), "Boş komut."},
      {with(std::string(40'000, ' ')), "Boş komut."},
      {with("echo " + std::string(31'996, 'x')), "Komut çok uzun."},
      {fractional,
       "invalid args `timeoutSecs` for command `tool_run_command`: invalid type: floating point `1.5`, expected u64"},
      {negative,
       "invalid args `timeoutSecs` for command `tool_run_command`: invalid value: integer `-1`, expected u64"},
      {no_channel, "invalid args `onOutput` for command `tool_run_command`: missing required key onOutput"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err_value(app_.call("tool_run_command", c.args, 60s)), c.message) << c.args.dump().substr(0, 200);
  }
  EXPECT_TRUE(app_.host().channel_messages(1).empty());

  // Exactly 32,000 bytes still run.
  const std::string longest = ": " + std::string(31'998, 'x');
  ASSERT_EQ(longest.size(), command_max_bytes);
  EXPECT_EQ(ok_value(run(longest))["exitCode"], 0);
}

TEST_F(CommandRunnerTest, AProjectFolderRemovedAfterOpeningFailsTheStart) {
  std::filesystem::remove_all(project_dir_);
  EXPECT_EQ(err_value(run("echo hi")), "Komut başlatılamadı: No such file or directory (os error 2)");
}

// The shell starts in the folder that was opened, reached as the file tools
// reach it: whatever is put at the root's path is not the project. Put there
// before the run, it is refused and nothing runs; put there between the
// opening and the start of the shell, the shell starts in the opened folder
// all the same (now at another path), never in what took its place.
TEST_F(CommandRunnerTest, ARootSwappedAfterOpeningRunsNothingOutside) {
  const std::filesystem::path outside = app_.root() / "outside";
  const std::filesystem::path moved = project_dir_.parent_path() / "moved-away";
  struct Case {
    std::string name;
    std::function<void()> put_in_place;
  };
  const std::vector<Case> cases = {
      {"a link to an outside folder", [&] { std::filesystem::create_directory_symlink(outside, project_dir_); }},
      {"another folder", [&] { std::filesystem::create_directory(project_dir_); }},
      {"a file", [&] { test::write_file(project_dir_, "not a folder"); }},
  };
  std::filesystem::create_directories(outside);
  std::int64_t channel = 200;
  for (const auto& c : cases) {
    const auto swap = [&] {
      std::filesystem::rename(project_dir_, moved);
      c.put_in_place();
    };
    const auto put_back = [&] {
      std::filesystem::remove(project_dir_);
      std::filesystem::rename(moved, project_dir_);
    };
    swap();
    EXPECT_EQ(err_value(run("pwd -P; touch ran-here", channel++)), "Erişim reddedildi: proje klasörünün dışı.")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(outside / "ran-here")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(moved / "ran-here")) << c.name;
    EXPECT_TRUE(app_.host().channel_messages(channel - 1).empty()) << c.name;
    // Put back, the project's own folder runs commands again.
    put_back();
    EXPECT_EQ(ok_value(run("pwd -P", channel++))["output"], project_dir_.string() + "\n") << c.name;

    test::before_next_spawn(swap);
    EXPECT_EQ(ok_value(run("pwd -P; touch ran-here", channel++))["output"], moved.string() + "\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(outside / "ran-here")) << c.name;
    EXPECT_TRUE(std::filesystem::remove(moved / "ran-here")) << c.name;
    put_back();
  }
}

TEST_F(CommandRunnerTest, KillEndsTheWholeGroup) {
  const std::int64_t id = app_.send("tool_run_command", run_args("echo $$; sleep 1000 & sleep 1000", 3, "kill-me"));
  const int pgid = std::stoi(first_live_line(3));
  EXPECT_FALSE(test::live_group_members(pgid).empty());
  EXPECT_TRUE(ok_value(app_.call("tool_kill_command", {{"id", "kill-me"}})).is_null());

  const json result = ok_value(app_.wait(id, 120s));
  EXPECT_TRUE(result["exitCode"].is_null());
  EXPECT_EQ(result["killed"], true);
  EXPECT_EQ(result["timedOut"], false);
  EXPECT_EQ(result["output"], std::to_string(pgid) + "\n");
  EXPECT_TRUE(wait_group_gone(pgid));
}

TEST_F(CommandRunnerTest, TimeOutEndsTheWholeGroup) {
  json args = run_args("echo $$; sleep 1000 & sleep 1000", 4);
  args["timeoutSecs"] = 0;  // taken as 1 second
  const json result = ok_value(app_.call("tool_run_command", args, 120s));
  EXPECT_TRUE(result["exitCode"].is_null());
  EXPECT_EQ(result["killed"], true);
  EXPECT_EQ(result["timedOut"], true);
  EXPECT_GE(result["durationMs"].get<std::uint64_t>(), 1000u);
  const std::string output = result["output"];
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(wait_group_gone(std::stoi(output)));
}

TEST_F(CommandRunnerTest, AStopSentBeforeTheRunStopsItAtOnce) {
  EXPECT_TRUE(ok_value(app_.call("tool_kill_command", {{"id", "early"}})).is_null());
  const json result = ok_value(app_.call("tool_run_command", run_args("sleep 1000", 5, "early"), 120s));
  EXPECT_TRUE(result["exitCode"].is_null());
  EXPECT_EQ(result["killed"], true);
  EXPECT_EQ(result["timedOut"], false);

  // The run took the entry away: the same id runs normally now, also after a
  // stop that met a refused run.
  EXPECT_EQ(ok_value(app_.call("tool_run_command", run_args("echo again", 6, "early"), 120s))["exitCode"], 0);
  app_.call("tool_kill_command", {{"id", "early"}});
  EXPECT_EQ(err_value(app_.call("tool_run_command", run_args(" ", 6, "early"), 60s)), "Boş komut.");
  EXPECT_EQ(ok_value(app_.call("tool_run_command", run_args("echo once more", 6, "early"), 120s))["killed"], false);
}

TEST_F(CommandRunnerTest, TwoCommandsRunAtOnce) {
  // Each waits for the other's file, so they finish only side by side.
  const std::int64_t a =
      app_.send("tool_run_command", run_args("touch a; while [ ! -e b ]; do sleep 0.05; done; echo A", 10, "one"));
  const std::int64_t b =
      app_.send("tool_run_command", run_args("touch b; while [ ! -e a ]; do sleep 0.05; done; echo B", 11, "two"));
  const json ra = ok_value(app_.wait(a, 120s));
  const json rb = ok_value(app_.wait(b, 120s));
  EXPECT_EQ(ra["output"], "A\n");
  EXPECT_EQ(rb["output"], "B\n");
  EXPECT_EQ(ra["exitCode"], 0);
  EXPECT_EQ(rb["exitCode"], 0);
}

TEST_F(CommandRunnerTest, ACharacterSplitAcrossReadsArrivesWhole) {
  const json result =
      ok_value(run("printf '\\xe2\\x82'; sleep 1; printf '\\xac\\n'; "
                   "head -c 8191 /dev/zero | tr '\\0' a; printf '\\xf0\\x9f\\x98\\x80'",
                   12));
  const std::string expected = "€\n" + std::string(8191, 'a') + "😀";
  EXPECT_EQ(result["output"], expected);
  EXPECT_EQ(live_text(12), expected);
  for (const auto& m : app_.host().channel_messages(12)) {
    EXPECT_TRUE(is_valid_utf8(m["text"].get<std::string>()));
  }
  // An unfinished character at the end becomes one replacement character.
  EXPECT_EQ(ok_value(run("printf 'x\\xe2\\x82'", 13))["output"], "x\xEF\xBF\xBD");
}

TEST_F(CommandRunnerTest, ManyMegabytesKeepTheHeadAndTheTail) {
  // seq 1 1000000 prints 6,888,896 bytes.
  std::string all;
  for (int i = 1; i <= 1'000'000; ++i) all += std::to_string(i) + "\n";
  const json result = ok_value(run("seq 1 1000000", 20));
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["truncated"], true);
  const std::string expected = all.substr(0, 60'000) + "\n…[" + std::to_string(all.size() - 90'000) +
                               " bayt çıktı atlandı]…\n" + all.substr(all.size() - 30'000);
  EXPECT_EQ(result["output"], expected);

  // Live output stops after 2 MiB with one notice on stderr.
  const auto live = app_.host().channel_messages(20);
  ASSERT_FALSE(live.empty());
  std::size_t live_bytes = 0;
  for (std::size_t i = 0; i + 1 < live.size(); ++i) live_bytes += live[i]["text"].get<std::string>().size();
  EXPECT_GE(live_bytes, live_output_max_bytes);
  EXPECT_LT(live_bytes, live_output_max_bytes + command_read_chunk_bytes);
  EXPECT_EQ(live.back()["stream"], "stderr");
  EXPECT_EQ(live.back()["text"], std::string(live_limit_notice));
}

TEST_F(CommandRunnerTest, ABackgroundChildHoldingTheOutputEndsShortlyAfterTheShell) {
  const json result = ok_value(run("echo $$; sleep 1000 &", 30));
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["killed"], false);
  EXPECT_GE(result["durationMs"].get<std::uint64_t>(), 1500u);
  EXPECT_TRUE(wait_group_gone(std::stoi(result["output"].get<std::string>())));

  // One that let go of the output answers at once; it still does not outlive the run.
  const json quiet = ok_value(run("echo $$; sleep 1000 >/dev/null 2>&1 &", 31));
  EXPECT_EQ(quiet["exitCode"], 0);
  EXPECT_TRUE(wait_group_gone(std::stoi(quiet["output"].get<std::string>())));
}

// Output that a process outside the run holds (handed over a socket, say)
// does not hold the answer: once the shell has ended and nothing of the run
// is left, it answers, without the drain's wait.
TEST_F(CommandRunnerTest, OutputHeldOutsideTheRunDoesNotHoldItsAnswer) {
  const std::int64_t id = app_.send(
      "tool_run_command", run_args("echo $$; while [ ! -e gate ]; do sleep 0.01; done; echo done", 35, "held"));
  const std::string pid = first_live_line(35);
  ASSERT_FALSE(pid.empty());
  // This test holds both pipes too, as a process outside the run.
  const int out = ::open(("/proc/" + pid + "/fd/1").c_str(), O_WRONLY | O_CLOEXEC);
  const int err = ::open(("/proc/" + pid + "/fd/2").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  test::write_file(project_dir_ / "gate", "");
  const json result = ok_value(app_.wait(id, 120s));
  ::close(out);
  ::close(err);
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["killed"], false);
  EXPECT_EQ(result["output"], pid + "\ndone\n");
  EXPECT_EQ(result["drain"], "none");
}

TEST_F(CommandRunnerTest, TheExitPathKillsRunningCommands) {
  const std::int64_t id = app_.send("tool_run_command", run_args("echo $$; sleep 1000 & sleep 1000", 40));
  const int pgid = std::stoi(first_live_line(40));
  app_.managed().groups->kill_all();
  EXPECT_TRUE(wait_group_gone(pgid));
  // The shell ended by a signal the runner did not send.
  const json result = ok_value(app_.wait(id, 120s));
  EXPECT_EQ(result["exitCode"], 128 + 9);
  EXPECT_EQ(result["killed"], false);
  // Nothing starts any more.
  EXPECT_EQ(err_value(run("echo late", 41)), "Komut başlatılamadı: Operation canceled (os error 125)");
}

// vexlo-driver with a project open, for runs seen from outside: processes
// are counted by a marker in their command line, threads and descriptors
// through /proc.
class DriverRuns : public ::testing::Test {
 protected:
  DriverRuns() : driver_(test::xdg_env(dir_)) {
    std::filesystem::create_directories(dir_ / "project");
    driver_.send({{"id", 1}, {"cmd", "project_open"}, {"args", {{"path", (dir_ / "project").string()}}}});
    const auto opened = driver_.read_reply(1, nullptr, platform::for_slow_peers(30s));
    if (opened && (*opened)["ok"] == true) key_ = (*opened)["value"]["key"];
  }

  // A marker no other test's process carries: sleep takes "MARKER.N" as a
  // number of seconds.
  std::string marker() { return "9" + std::to_string(::getpid()) + std::to_string(++markers_); }

  // Starts a run; answers its call id.
  std::int64_t start(const std::string& command, const std::string& run_id, std::optional<int> timeout = {}) {
    json args = {{"project", key_}, {"id", run_id}, {"command", command}, {"onOutput", {{"__channel", next_}}}};
    if (timeout) args["timeoutSecs"] = *timeout;
    driver_.send({{"id", next_}, {"cmd", "tool_run_command"}, {"args", args}});
    return next_++;
  }

  // Waits until the live output of run `id` holds `text` and answers the
  // run's reaper then; nullopt when the run ended first (its reaper gone or
  // its answer come, which sets `answered`: a time-out that came before
  // the text, say).
  std::optional<int> reaper_once_output(std::int64_t id, const std::string& text, bool& answered) {
    std::string live;
    std::optional<int> reaper;
    const auto deadline = std::chrono::steady_clock::now() + platform::for_slow_peers(240s);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!reaper) {
        const auto found = test::children_named(driver_.pid(), std::string(platform::reaper_program));
        if (found.size() == 1) reaper = found[0];
      }
      if (live.find(text) != std::string::npos) return reaper;
      if (reaper && !test::processor_ticks(*reaper)) return std::nullopt;
      const auto m = driver_.read_message(50ms);
      if (!m) continue;
      if ((*m)["kind"] == "reply" && (*m)["id"] == id) {
        answered = true;
        return std::nullopt;
      }
      if ((*m)["kind"] == "channel" && (*m)["channel"] == id) live += (*m)["message"]["text"].get<std::string>();
    }
    ADD_FAILURE() << "run " << id << " neither printed " << text << " nor ended; printed: " << live;
    return std::nullopt;
  }

  // A run started until its live output held a text: its call id, its
  // reaper, its time-out (0 for none) and when it was asked for.
  struct Started {
    std::int64_t id = 0;
    int reaper = 0;
    std::chrono::seconds time_out{0};
    std::chrono::steady_clock::time_point asked;
  };

  // Starts `command` as run `run_id` (with the time-out `secs`, when given)
  // and waits until its live output holds `text`. A starved machine may take
  // longer than any time-out chosen to get there: a run whose time-out came
  // first is let go of (`let_go`), answered, and started again with twice
  // the time. Nullopt (a failure) where a run without one ended first.
  std::optional<Started> start_until_output(
      const std::string& command, const std::string& run_id, std::optional<int> secs, const std::string& text,
      const std::function<void()>& let_go = [] {}) {
    for (;;) {
      const auto asked = std::chrono::steady_clock::now();
      const std::int64_t id = start(command, run_id, secs);
      bool answered = false;
      if (const auto reaper = reaper_once_output(id, text, answered)) {
        return Started{id, *reaper, std::chrono::seconds(secs.value_or(0)), asked};
      }
      if (!secs || static_cast<std::uint64_t>(*secs) * 2 > max_command_timeout_secs) {
        ADD_FAILURE() << "run " << run_id << " ended before it printed " << text;
        return std::nullopt;
      }
      let_go();
      if (!answered && !driver_.read_reply(id, nullptr, platform::for_slow_peers(120s))) {
        ADD_FAILURE() << "no reply to " << id;
        return std::nullopt;
      }
      *secs *= 2;
    }
  }

  json reply(std::int64_t id) {
    const auto r = driver_.read_reply(id, nullptr, platform::for_slow_peers(120s));
    EXPECT_TRUE(r) << "no reply to " << id;
    return r ? (*r)["value"] : json(nullptr);
  }

  test::TempDir dir_;
  test::DriverProcess driver_;
  std::string key_;
  std::int64_t next_ = 10;
  int markers_ = 0;
};

// Descendants that moved to process groups of their own: GNU timeout, job
// control, setpgrp. A stop or the time-out ends every one of them before the
// run answers killed, and the run's reader threads and descriptors go with it.
TEST_F(DriverRuns, StopAndTimeOutEndTheWholeSession) {
  ASSERT_FALSE(key_.empty());
  // A first run, so that what stays for good (pool threads) is there.
  ASSERT_EQ(reply(start("true", "warm-up"))["exitCode"], 0);
  const long descriptors = test::open_descriptors(driver_.pid());
  const auto escapes = [](const std::string& m) {
    return std::vector<std::string>{
        "timeout 100 sleep " + m + ".1 &",
        "set -m; sleep " + m + ".2 &",
        "perl -e 'setpgrp(0, 0); exec \"sleep\", \"" + m + ".3\"' &",
    };
  };
  struct Run {
    std::string mark;
    std::string forms;
    bool by_time_out;
  };
  // Each form on its own, stopped; all three at once, timed out.
  std::vector<Run> runs;
  for (int i = 0; i < 3; ++i) {
    const std::string m = marker();
    runs.push_back({m, escapes(m)[static_cast<std::size_t>(i)], false});
  }
  const std::string m = marker();
  const auto all = escapes(m);
  runs.push_back({m, all[0] + "\n" + all[1] + "\n" + all[2], true});
  int n = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.forms);
    const std::string run_id = "r" + std::to_string(++n);
    const auto started = start_until_output(run.forms + "\necho running\nsleep " + run.mark + ".4", run_id,
                                            run.by_time_out ? std::optional(1) : std::nullopt, "running");
    ASSERT_TRUE(started);
    const std::int64_t id = started->id;
    // Both readers are there while it runs (each names itself when it starts).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (test::threads_named(driver_.pid(), output_reader_thread_name) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(test::threads_named(driver_.pid(), output_reader_thread_name), 2);
    if (!run.by_time_out) driver_.send({{"id", 5}, {"cmd", "tool_kill_command"}, {"args", {{"id", run_id}}}});
    const json result = reply(id);
    EXPECT_EQ(result["killed"], true);
    EXPECT_EQ(result["timedOut"], run.by_time_out);
    EXPECT_TRUE(result["exitCode"].is_null());
    // Gone before the answer, not after it.
    EXPECT_EQ(test::processes_with_marker(run.mark + "."), std::vector<int>{});
    EXPECT_EQ(test::threads_named(driver_.pid(), output_reader_thread_name), 0);
    EXPECT_EQ(test::open_descriptors(driver_.pid()), descriptors);
  }
}

// Descendants that left the run's session (setsid, a double fork) end with
// the run too: with its time-out, after the drain when they hold the output,
// at once when they let go of it. None is alive when the run answers, and
// the run's readers and descriptors go with it.
TEST_F(DriverRuns, DescendantsThatLeftTheSessionEndWithTheRun) {
  ASSERT_FALSE(key_.empty());
  ASSERT_EQ(reply(start("true", "warm-up"))["exitCode"], 0);
  const long descriptors = test::open_descriptors(driver_.pid());
  const struct {
    std::string name;
    std::string command;  // "M" stands for the case's marker
    std::optional<int> timeout;
    json exit_code;
    std::string output;
    std::uint64_t not_before_ms;
    // The answer's record of the wait after the shell's exit: one of these.
    std::vector<std::string> drain;
  } cases[] = {
      // Ended with the time-out, not left to the drain's longest wait.
      {"holds the output past the time-out", "setsid sleep M.1 & sleep M.2", 1, nullptr, "", 1000, {"none", "killed"}},
      // The background case of the runner's own drain, beside its session.
      // Killed once the drain's first wait passed (its longest wait, for a
      // tree slow to go, leaves room for a starved machine).
      {"hold the output after the shell",
       "setsid -f sleep M.3; (setsid sleep M.4 &); sleep M.5 & echo done",
       std::nullopt,
       0,
       "done\n",
       1500,
       {"killed"}},
      // Started for sure before the shell ends: the flag is written by the
      // escaped process itself.
      {"let go of the output",
       "setsid -f sh -c 'touch M.flag; exec sleep M.6' >/dev/null 2>&1 </dev/null; "
       "while [ ! -e M.flag ]; do sleep 0.01; done; echo ok",
       std::nullopt,
       0,
       "ok\n",
       0,
       {"none"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mark = marker();
    std::string command = c.command;
    for (std::size_t at = command.find('M'); at != std::string::npos; at = command.find('M', at + mark.size())) {
      command.replace(at, 1, mark);
    }
    const json result = reply(start(command, "escape" + std::to_string(++n), c.timeout));
    // Gone when the run answers, not after it.
    EXPECT_EQ(test::processes_with_marker(mark + "."), std::vector<int>{});
    EXPECT_EQ(result["exitCode"], c.exit_code);
    EXPECT_EQ(result["killed"], c.timeout.has_value());
    EXPECT_EQ(result["timedOut"], c.timeout.has_value());
    EXPECT_EQ(result["output"], c.output);
    EXPECT_GE(result["durationMs"].get<std::uint64_t>(), c.not_before_ms);
    const std::string drain = result.value("drain", std::string());
    EXPECT_TRUE(std::ranges::find(c.drain, drain) != c.drain.end()) << "drain: " << drain;
    EXPECT_EQ(test::threads_named(driver_.pid(), output_reader_thread_name), 0);
    EXPECT_EQ(test::open_descriptors(driver_.pid()), descriptors);
  }
}

// A tree that keeps forking: each of its processes starts the next and ends,
// so a kill's listing of the tree is out of date as soon as it is read. A
// stopped or timed-out run answers only once no process of it is left. (In a
// pids cgroup of the test's own, in case one lived on.)
TEST_F(DriverRuns, AStoppedRunAnswersOnceATreeThatKeepsForkingIsGone) {
  ASSERT_FALSE(key_.empty());
  test::PidsLimit limit(driver_.pid());
  if (!limit.ok()) GTEST_SKIP() << "no pids cgroup here";
  for (const bool by_time_out : {false, true}) {
    SCOPED_TRACE(by_time_out ? "timed out" : "stopped");
    const std::string m = marker();
    const std::string run_id = by_time_out ? "hops-timed-out" : "hops-stopped";
    const auto started = start_until_output(
        "perl -e 'while (1) { exit if fork }' " + m + ".1 >/dev/null 2>&1 </dev/null & echo running; sleep " + m + ".2",
        run_id, by_time_out ? std::optional(1) : std::nullopt, "running");
    ASSERT_TRUE(started);
    const std::int64_t id = started->id;
    if (!by_time_out) driver_.send({{"id", 5}, {"cmd", "tool_kill_command"}, {"args", {{"id", run_id}}}});
    const json result = reply(id);
    EXPECT_EQ(test::processes_with_marker(m + "."), std::vector<int>{});
    EXPECT_EQ(result["killed"], true);
    EXPECT_EQ(result["timedOut"], by_time_out);
  }
}

// A tree that a kill cannot end for now: a chain of processes, each starting
// the next and ending, frozen by the tree itself in a freezer group of the
// test's own (a frozen process takes SIGKILL only once thawed). The tree has
// also taken its reaper's new descriptors away with a limit, so the reaper
// kills without a listing of /proc and tells the shell's end while the chain
// lives on. A stopped or timed-out run still waits for its tree: it leaves
// the reaper at its kill for the drain's time after the shell's end, and the
// release its own wait, before the program ends the reaper and what it left
// itself; and it answers only once no process of the tree is alive (before
// the test thaws the chain, not at all).
TEST_F(DriverRuns, AStoppedRunAnswersOnceATreeItCannotKillForNowIsGone) {
  ASSERT_FALSE(key_.empty());
  test::PidsLimit limit(driver_.pid());
  if (!limit.ok()) GTEST_SKIP() << "no pids cgroup here";
  for (const bool by_time_out : {false, true}) {
    SCOPED_TRACE(by_time_out ? "timed out" : "stopped");
    test::FreezerGroup frozen;
    if (!frozen.ok()) GTEST_SKIP() << "no freezer group here that holds a kill";
    const std::string f = frozen.dir().string();
    const std::string m = marker();
    const std::string run_id = by_time_out ? "frozen-timed-out" : "frozen-stopped";
    // The limit leaves the reaper its wait (two descriptors) but no new one.
    const auto started = start_until_output(
        "sh -c 'echo $$ > " + f + "/cgroup.procs && exec perl -e \"while (1) { exit if fork }\" " + m +
            ".1' >/dev/null 2>&1 </dev/null & until grep -q . " + f +
            "/cgroup.procs; do sleep 0.01; done; echo FROZEN > " + f + "/freezer.state; until grep -qx FROZEN " + f +
            "/freezer.state; do sleep 0.01; done; prlimit --pid $PPID --nofile=3:3; echo running; sleep " + m + ".2",
        run_id, by_time_out ? std::optional(2) : std::nullopt, "running", [&] { frozen.thaw(); });
    ASSERT_TRUE(started);
    const std::int64_t id = started->id;
    const int reaper = started->reaper;
    const auto time_out = started->time_out;
    auto asked = started->asked;
    if (!by_time_out) {
      asked = std::chrono::steady_clock::now();
      driver_.send({{"id", 5}, {"cmd", "tool_kill_command"}, {"args", {{"id", run_id}}}});
    }
    // The program ends the reaper, whose tree lives on, no sooner than the
    // drain's time after the stop or the time-out and the release's wait.
    const auto deadline = std::chrono::steady_clock::now() + platform::for_slow_peers(60s);
    while (test::processor_ticks(reaper) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(test::processor_ticks(reaper)) << "the reaper lives on";
    EXPECT_GE(std::chrono::steady_clock::now() - asked,
              time_out + platform::for_slow_peers(command_drain_max) + platform::exit_kill_limit)
        << "the run ended its reaper while it still killed, before its waits had passed";
    // A run that does not wait for the frozen chain answers at once.
    auto answer = driver_.read_reply(id, nullptr, 2s);
    std::vector<int> left_at_answer;
    if (answer) left_at_answer = test::processes_with_marker(m + ".");
    frozen.thaw();
    if (!answer) {
      answer = driver_.read_reply(id, nullptr, platform::for_slow_peers(120s));
      left_at_answer = test::processes_with_marker(m + ".");
    }
    ASSERT_TRUE(answer) << "no reply to " << id;
    EXPECT_EQ(left_at_answer, std::vector<int>{}) << "alive at the answer";
    EXPECT_EQ((*answer)["value"]["killed"], true);
    EXPECT_EQ((*answer)["value"]["timedOut"], by_time_out);
  }
}

// The driver's ways out (end of input, SIGTERM) and its sudden end
// (SIGKILL) leave no process of a running command behind, whatever group or
// session it moved to, holding the output or not.
TEST(CommandRunnerExit, NoCommandOutlivesTheDriver) {
  for (const int how : {0, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(how == 0 ? "end of input" : how == SIGTERM ? "SIGTERM" : "SIGKILL");
    test::TempDir dir;
    std::filesystem::create_directories(dir / "project");
    test::DriverProcess driver(test::xdg_env(dir));
    driver.send({{"id", 1}, {"cmd", "project_open"}, {"args", {{"path", (dir / "project").string()}}}});
    const auto reply = driver.read_reply(1);
    ASSERT_TRUE(reply);
    const json& opened = *reply;
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    const std::string mark = "8" + std::to_string(::getpid()) + std::to_string(how);
    driver.send({{"id", 2},
                 {"cmd", "tool_run_command"},
                 {"args",
                  {{"project", opened["value"]["key"]},
                   {"id", "c"},
                   {"command", "timeout 100 sleep " + mark + ".1 & set -m; sleep " + mark + ".2 & setsid sleep " +
                                   mark + ".4 & setsid -f sleep " + mark +
                                   ".5 >/dev/null 2>&1 </dev/null; echo $$; sleep " + mark + ".3"},
                   {"onOutput", {{"__channel", 1}}}}}});
    std::string live;
    while (live.find('\n') == std::string::npos) {
      const auto m = driver.read_message(60s);
      ASSERT_TRUE(m) << "no live output from the driver";
      if ((*m)["kind"] == "channel") live += (*m)["message"]["text"].get<std::string>();
    }
    // Each of the sleeps has started (those in the background may not have
    // yet when the shell prints).
    for (const char* which : {".1", ".2", ".3", ".4", ".5"}) {
      ASSERT_TRUE(test::wait_marker_seen(started_sleep(mark + which))) << which;
    }

    if (how == 0) {
      driver.close_input();
    } else {
      driver.signal(how);
    }
    EXPECT_EQ(driver.wait_exit(60s), how == SIGKILL ? -SIGKILL : 0);
    EXPECT_TRUE(test::wait_marker_gone(mark + ".", 10s));
  }
}

// The commands below replace "M" by the case's marker. Three processes that
// would escape a run whose reaper is gone: one of the shell's session, one
// of a session of its own, one after a double fork, each started for sure
// (each leaves a flag before it becomes `sleep M.N`).
constexpr std::string_view escapes =
    "sh -c 'touch M.f1; exec sleep M.1' & setsid sh -c 'touch M.f2; exec sleep M.2' & "
    "setsid -f sh -c 'touch M.f3; exec sleep M.3' >/dev/null 2>&1 </dev/null; "
    "while [ ! -e M.f1 ] || [ ! -e M.f2 ] || [ ! -e M.f3 ]; do sleep 0.01; done; ";

std::string with_marker(std::string text, const std::string& mark) {
  for (std::size_t at = text.find('M'); at != std::string::npos; at = text.find('M', at + mark.size())) {
    text.replace(at, 1, mark);
  }
  return text;
}

// A driver with a project open, run as `user`.
struct UserDriver {
  explicit UserDriver(const test::RunAs& user) {
    std::filesystem::create_directories(dir / "project");
    const auto env = test::xdg_env(dir);
    test::give_to(dir.path(), user.uid);
    driver.emplace(env, std::vector<std::string>{}, user.runner);
    const json opened = driver->call("project_open", {{"path", (dir / "project").string()}});
    if (opened["ok"] == true) key = opened["value"]["key"];
  }

  // Starts a run; its call id.
  std::int64_t start(const std::string& command, const std::string& id) {
    driver->send({{"id", ++next},
                  {"cmd", "tool_run_command"},
                  {"args", {{"project", key}, {"id", id}, {"command", command}, {"onOutput", {{"__channel", next}}}}}});
    return next;
  }

  test::TempDir dir;
  std::optional<test::DriverProcess> driver;
  std::string key;
  std::int64_t next = 10;
};

// A run whose command kills its reaper, stops it, or takes its descriptors
// away with a limit: the run answers that it was ended because its reaper
// ended (killed, no exit code) and, by then, none of its processes is alive,
// whatever session it moved to; the shell went no further. A stopped reaper
// is seen once the shell has ended. As this test's user and, as
// root, as an ordinary one.
TEST(CommandRunnerReaper, NoProcessOfARunOutlivesAReaperItEnded) {
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"killed", "kill -KILL $PPID; sleep 1; echo done > M.late"},
      {"stopped", "kill -STOP $PPID; date +%s%N > M.end"},
      {"descriptors taken away", "prlimit --pid $PPID --nofile=0:0; date +%s%N > M.end"},
  };
  for (const auto& user : test::users_to_run_as()) {
    SCOPED_TRACE(user.name);
    UserDriver d(user);
    ASSERT_FALSE(d.key.empty());
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string mark = "5" + std::to_string(::getpid()) + std::to_string(++n) + std::to_string(user.uid);
      const auto answer = d.driver->read_reply(
          d.start(with_marker(std::string(escapes) + c.command, mark), "r" + std::to_string(n)), nullptr, 60s);
      const auto answered_at = std::chrono::system_clock::now();
      ASSERT_TRUE(answer);
      // Gone when the run answers, not after it.
      EXPECT_EQ(test::processes_with_marker(mark + "."), std::vector<int>{});
      const json result = (*answer)["value"];
      EXPECT_EQ(result["killed"], true) << result.dump();
      EXPECT_EQ(result["reaperEnded"], true);
      EXPECT_TRUE(result["exitCode"].is_null());
      EXPECT_EQ(result["timedOut"], false);
      // The shell may be ended between making the file and `date` writing
      // to it: an empty file says no more than a missing one.
      const auto end_file = d.dir / "project" / (mark + ".end");
      const std::string end_text = std::filesystem::exists(end_file) ? test::read_file(end_file) : "";
      if (!end_text.empty()) {
        const auto ended =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(std::stoll(end_text))));
        // Seen by the reaper's watch once the shell ended, not by the run's
        // time-out (timedOut is false).
        EXPECT_LT(answered_at - ended, 60s);
      } else {
        // The shell was killed with its reaper's end: it went no further.
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(std::filesystem::exists(d.dir / "project" / (mark + ".late")));
      }
    }
  }
}

// The driver's end (end of input, SIGTERM, SIGKILL) while a run's command
// has taken its reaper's descriptors away with a limit: the reaper still
// ends the whole run, and ends itself, spinning on nothing.
TEST(CommandRunnerReaper, AReaperWithoutDescriptorsEndsItsRunWhenTheDriverEnds) {
  for (const auto& user : test::users_to_run_as()) {
    for (const int how : {0, SIGTERM, SIGKILL}) {
      SCOPED_TRACE(user.name + (how == 0 ? ", end of input" : how == SIGTERM ? ", SIGTERM" : ", SIGKILL"));
      UserDriver d(user);
      ASSERT_FALSE(d.key.empty());
      const std::string mark = "6" + std::to_string(::getpid()) + std::to_string(user.uid) + std::to_string(how);
      d.start(with_marker(std::string(escapes) + "prlimit --pid $PPID --nofile=0:0 && echo lowered; sleep M.4", mark),
              "held");
      std::string live;
      while (live.find("lowered") == std::string::npos) {
        const auto m = d.driver->read_message(60s);
        ASSERT_TRUE(m) << "no live output: " << live;
        if ((*m)["kind"] == "channel") live += (*m)["message"]["text"].get<std::string>();
      }
      ASSERT_TRUE(test::wait_marker_seen(started_sleep(mark + ".4")));
      const std::vector<int> reapers = test::children_named(d.driver->pid(), "vexlo-reaper");
      ASSERT_EQ(reapers.size(), 1u);
      if (how == 0) {
        d.driver->close_input();
      } else {
        d.driver->signal(how);
      }
      EXPECT_EQ(d.driver->wait_exit(30s), how == SIGKILL ? -SIGKILL : 0);
      EXPECT_TRUE(test::wait_marker_gone(mark + ".", 10s));
      // The reaper ends too, having used little of a processor on the way.
      std::optional<long> used;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        const auto now = test::processor_ticks(reapers.front());
        if (!now) break;
        used = now;
        std::this_thread::sleep_for(20ms);
      }
      EXPECT_FALSE(test::processor_ticks(reapers.front())) << "the reaper is still there";
      EXPECT_LT(used.value_or(0), 50) << "clock ticks of processor time";
    }
  }
}

}  // namespace
}  // namespace vexlo
