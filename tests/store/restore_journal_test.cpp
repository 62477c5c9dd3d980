// A restore told as a whole over several calls of sessions_restore: its
// record follows its calls and goes with the last; one cut short (between
// calls, or within one) is told at the next start with the chats that came
// back; once the program quits, no restore call begins.
#include "store/restore_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/hash.h"
#include "command/managed.h"
#include "shell/shell_state.h"
#include "store/data_folder.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::err_value;
using test::ok_value;

constexpr char journal_bucket[] = "u1-chat";

class RestoreJournal : public ::testing::Test {
 protected:
  json restore(int from, int count, std::uint64_t total, std::uint64_t done, bool last) {
    json sessions = json::array();
    for (int n = from; n < from + count; ++n) {
      const std::string id = "c" + std::to_string(n);
      sessions.push_back({{"id", id}, {"meta", {{"title", id}}}, {"data", {{"n", n}}}});
    }
    return app.call("sessions_restore", {{"bucket", journal_bucket},
                                         {"sessions", sessions},
                                         {"whole", {{"total", total}, {"done", done}, {"last", last}}}});
  }
  fs::path record() const { return app.data_dir() / "restore.json"; }
  json told() const { return json::parse(test::read_file(app.data_dir() / "local" / "restore-cut.json")); }
  void next_start() { tell_cut_restore(app.managed().data->documents(), app.data_dir()); }
  std::size_t listed() { return ok_value(app.call("sessions_list", {{"bucket", journal_bucket}})).size(); }

  test::TestApp app;
};

TEST_F(RestoreJournal, AWholeRestoreLeavesNothingToTell) {
  ok_value(restore(0, 2, 5, 0, false));
  EXPECT_EQ(json::parse(test::read_file(record())), json({{"bucket", journal_bucket}, {"restored", 2}, {"total", 5}}));
  ok_value(restore(2, 2, 5, 2, false));
  EXPECT_EQ(json::parse(test::read_file(record()))["restored"], 4);
  ok_value(restore(4, 1, 5, 4, true));
  EXPECT_FALSE(fs::exists(record()));
  next_start();
  EXPECT_FALSE(fs::exists(app.data_dir() / "local" / "restore-cut.json"));
  EXPECT_EQ(listed(), 5u);
}

TEST_F(RestoreJournal, ARestoreCutBetweenItsCallsIsToldWithWhatCameBack) {
  ok_value(restore(0, 3, 7, 0, false));
  next_start();
  EXPECT_EQ(told(), json({{"restored", 3}, {"total", 7}}));
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(listed(), 3u);
}

// Cut within a call: the call's own record (index.restore) names what it
// wrote; what of it is whole counts, and is listed at the bucket's next use.
TEST_F(RestoreJournal, ARestoreCutWithinACallCountsWhatOfTheCallIsWhole) {
  ok_value(restore(0, 2, 9, 0, false));
  const fs::path dir = app.data_dir() / "sessions" / journal_bucket;
  const std::string whole = R"({"n":10})";
  test::write_file(dir / "c10.json", whole);
  test::write_file(dir / "c11.json", R"({"n":)");  // cut before it was whole
  const json cut = {
      {"entries", json::array({{{"id", "c10"}}, {{"id", "c11"}}, {{"id", "c12"}}})},
      {"written",
       {{"c10", sha256_hex(whole)}, {"c11", sha256_hex(R"({"n":11})")}, {"c12", sha256_hex(R"({"n":12})")}}}};
  test::write_file(dir / "index.restore", cut.dump());
  test::write_file(record(), json({{"bucket", journal_bucket}, {"restored", 2}, {"total", 9}}).dump());
  next_start();
  EXPECT_EQ(told(), json({{"restored", 3}, {"total", 9}}));
  EXPECT_EQ(listed(), 3u);
}

// A record left damaged (by a disk, say) is the program's own: the next
// restore's record replaces it, keeping it aside, and a cut is still told.
TEST_F(RestoreJournal, ADamagedRecordGivesWayToTheNextRestoresRecord) {
  test::write_file(record(), R"({"bucket":)");
  ok_value(restore(0, 3, 7, 0, false));
  next_start();
  EXPECT_EQ(told(), json({{"restored", 3}, {"total", 7}}));
}

TEST_F(RestoreJournal, AFailedCallOrARestoreInOneCallLeavesNoRecord) {
  ok_value(restore(0, 1, 4, 0, false));
  // A call refused: the page says so itself.
  err_value(
      app.call("sessions_restore", {{"bucket", journal_bucket},
                                    {"sessions", json::array({{{"id", "c1"}, {"meta", 1}, {"data", {{"v", 1}}}}})},
                                    {"whole", {{"total", 4}, {"done", 1}, {"last", false}}}}));
  EXPECT_FALSE(fs::exists(record()));
  ok_value(app.call("sessions_restore",
                    {{"bucket", journal_bucket},
                     {"sessions", json::array({{{"id", "c2"}, {"meta", json::object()}, {"data", {{"v", 2}}}}})}}));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(RestoreJournal, OnceTheProgramQuitsNoRestoreCallBegins) {
  app.managed().st->quitting = true;
  EXPECT_EQ(err_value(restore(0, 2, 2, 0, true)), "Vexlo kapanıyor; geri yükleme yapılmadı.");
  EXPECT_FALSE(fs::exists(app.data_dir() / "sessions" / journal_bucket / "c0.json"));
  EXPECT_TRUE(app.managed().data->wait_for_restores(std::chrono::steady_clock::now()));
}

}  // namespace
}  // namespace vexlo
