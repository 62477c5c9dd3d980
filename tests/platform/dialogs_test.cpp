/*
 * Checks two scripted dialog implementations. ScriptedDialogs answers from a queue filled with
 * push; FileScriptedDialogs takes each answer from the front of a JSON array in a script file,
 * writes the rest back to that file and appends each request as a line to a log. Both give a path
 * for a chosen answer, a value holding no path for a cancel, and an error with the fixed
 * closed-dialog text when nothing is left, and both record every request made.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ScriptedDialogs, AnswersInOrderAndRecordsRequests) {
  ScriptedDialogs dialogs;
  dialogs.push(ScriptedDialogs::choose("/tmp/a.json"));
  dialogs.push(ScriptedDialogs::cancel());

  // Answers go by push order, not by dialog kind: this save request takes the path pushed first
  // even though that path ends in .json and the filter is md.
  auto first = dialogs.save_file("chat.md", {"md", {"md"}}, {"Sohbeti kaydet", "Kaydet", "Vazgeç"});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(**first, fs::path("/tmp/a.json"));
  auto second = dialogs.open_file({"JSON", {"json"}}, {});
  ASSERT_TRUE(second.has_value());
  // A cancel is a value holding no path, which differs from the error the unanswered dialog gives
  // next.
  EXPECT_FALSE(second->has_value());
  // Nothing scripted: the dialog ends without an answer.
  auto third = dialogs.pick_folder({});
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error(), "Dialog kapandı.");

  // The unanswered third request is recorded too, so all three calls appear.
  const auto asked = dialogs.requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(to_json(asked[0]), json::parse(R"({"kind":"save","suggestedName":"chat.md",
                                              "filter":{"name":"md","extensions":["md"]},
                                              "title":"Sohbeti kaydet","accept":"Kaydet","cancel":"Vazgeç"})"));
  EXPECT_EQ(asked[1].kind, "open");
  EXPECT_EQ(asked[1].filter.name, "JSON");
  EXPECT_EQ(asked[2].kind, "folder");
}

TEST(FileScriptedDialogs, TakesAnswersFromTheFrontOfTheScriptAndLogsRequests) {
  TempDir dir;
  const fs::path script = dir / "script.json";
  const fs::path log = dir / "log.jsonl";
  // A string answers that path, null answers a cancel, and the object, being neither, ends its
  // dialog unanswered (c below).
  write_file(script, R"(["/x/saved.json", null, {"dropped": true}])");
  FileScriptedDialogs dialogs(script, log);

  auto a = dialogs.save_file("b.json", {"json", {"json"}}, {});
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, fs::path("/x/saved.json"));
  EXPECT_EQ(json::parse(read_file(script)), json::parse(R"([null,{"dropped":true}])"));

  auto b = dialogs.open_file({"JSON", {"json"}}, {});
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->has_value());
  auto c = dialogs.pick_folder({});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Dialog kapandı.");
  // Used up: no dialog answers any more.
  EXPECT_FALSE(dialogs.pick_folder({}));
  // A test may add answers while the program runs.
  write_file(script, R"(["/later"])");
  auto d = dialogs.pick_folder({});
  ASSERT_TRUE(d && *d);
  EXPECT_EQ(**d, fs::path("/later"));

  const std::string logged = read_file(log);
  // Five lines for five calls: a request is logged whether it was answered, cancelled or left
  // unanswered.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 5);
  EXPECT_EQ(json::parse(logged.substr(0, logged.find('\n')))["suggestedName"], "b.json");
}

TEST(FileScriptedDialogs, WithoutAScriptNoDialogIsAvailable) {
  TempDir dir;
  // No script path, a missing script file and a script that is not JSON all end every dialog
  // unanswered.
  FileScriptedDialogs none(std::nullopt, std::nullopt);
  EXPECT_EQ(none.save_file("a.json", {"json", {"json"}}, {}).error(), "Dialog kapandı.");
  FileScriptedDialogs broken(dir / "missing.json", std::nullopt);
  EXPECT_EQ(broken.open_file({"JSON", {"json"}}, {}).error(), "Dialog kapandı.");
  write_file(dir / "bad.json", "not json");
  FileScriptedDialogs bad(dir / "bad.json", std::nullopt);
  EXPECT_EQ(bad.pick_folder({}).error(), "Dialog kapandı.");
}

}  // namespace
}  // namespace vexlo::platform
