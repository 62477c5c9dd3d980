#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>

#include "base/os_error.h"
#include "support/failing_opens.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileLock;

// A holder may remove the lock file and its folder as the last thing it
// does: whoever waited takes the lock where it now stands, folder made
// again, and is its one holder.
TEST(FileLock, AFileRemovedByItsHolderIsTakenAgainWhereItNowStands) {
  test::TempDir dir;
  const fs::path folder = dir / "bucket";
  const fs::path path = folder / "index.lock";
  auto first = FileLock::acquire(path, 0ms);
  ASSERT_TRUE(first);
  auto waiting = std::async(std::launch::async, [&] { return FileLock::acquire(path, 30s); });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  fs::remove(path);
  fs::remove(folder);
  first = FileLock();
  auto second = waiting.get();
  ASSERT_TRUE(second) << os_error_text(second.error());
  EXPECT_TRUE(fs::is_regular_file(path));
  const auto third = FileLock::acquire(path, 0ms);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), EWOULDBLOCK);

  // The folder gone between its making and the file's open (another holder
  // removed it just then): made again.
  second = FileLock();
  fs::remove(path);
  test::FailingOpens gone("index.lock", ENOENT, 2);
  const auto fourth = FileLock::acquire(path, 30s);
  ASSERT_TRUE(fourth) << os_error_text(fourth.error());
  EXPECT_EQ(gone.failed(), 2);
}

// A lock file that is never found where it was taken (replaced again each
// time, here: never seen at its name) is given up at the end of the wait, as
// a lock held elsewhere is, instead of being taken again without end.
TEST(FileLock, ALockFileNeverFoundWhereItWasTakenIsGivenUpAtTheEndOfTheWait) {
  test::TempDir dir;
  const fs::path path = dir / "bucket" / "index.lock";
  std::future<std::expected<FileLock, int>> taking;
  std::future_status status = std::future_status::deferred;
  {
    test::FailingCalls unseen(test::FileCall::lstat, "index.lock", ENOENT, -1);
    taking = std::async(std::launch::async, [&] { return FileLock::acquire(path, 100ms); });
    status = taking.wait_for(10s);
    EXPECT_GT(unseen.failed(), 1);
  }  // a take that has not given up finds the file from here on
  EXPECT_EQ(status, std::future_status::ready);
  const auto taken = taking.get();
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), EWOULDBLOCK);
}

}  // namespace
}  // namespace vexlo
