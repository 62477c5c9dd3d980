#include "platform/data_folder_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/single_instance.h"
#include "support/frozen.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;

// Why a write may not go ahead (0: it may).
int refusal(const std::expected<void, int>& asked) { return asked ? 0 : asked.error(); }

// The app's lock (the first instance's) as every write asks it: while the
// data folder's name leads to the folder held, a write may go ahead; once it
// leads elsewhere or nowhere, none may (ESTALE), until it leads back.
TEST(DataFolderLock, TheAppsWritesGoAheadOnlyWhileTheNameLeadsToTheFolderHeld) {
  test::TempDir dir;
  SingleInstanceOptions options;
  options.dir = dir / "run";
  options.data_dir = dir / "data";
  auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
  ASSERT_TRUE(claimed);
  auto* server = std::get_if<std::unique_ptr<InstanceServer>>(&*claimed);
  ASSERT_NE(server, nullptr);
  const auto lock = (*server)->data_folder();
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->before_write());

  fs::rename(options.data_dir, dir / "moved");
  EXPECT_EQ(refusal(lock->before_write()), ESTALE);
  fs::create_directories(options.data_dir);
  EXPECT_EQ(refusal(lock->before_write()), ESTALE);
  fs::remove(options.data_dir);
  fs::create_directory_symlink(dir / "moved", options.data_dir);
  EXPECT_TRUE(lock->before_write()) << "a link to the folder held leads to it";
}

// An app started while its data folder cannot be written holds nothing and
// no write of it may go ahead (EROFS); once it can be written, the first
// write takes the lock, and the test driver's claim is then refused.
TEST(DataFolderLock, AnAppStartedOnAReadOnlyFolderTakesTheLockAtItsFirstWrite) {
  test::TempDir dir;
  SingleInstanceOptions options;
  options.dir = dir / "run";
  options.data_dir = dir / "data";
  fs::create_directories(options.data_dir);
  test::write_file(options.data_dir / "instance.lock", "");
  std::variant<std::unique_ptr<InstanceServer>, HandedOver> server;
  {
    const test::Frozen frozen_lock(options.data_dir / "instance.lock", test::Frozen::Kind::entry);
    const test::Frozen frozen_folder(options.data_dir, test::Frozen::Kind::folder);
    ASSERT_TRUE(frozen_lock.ok() && frozen_folder.ok());
    auto claimed = claim_single_instance(options, {{"vexlo"}, "/"});
    ASSERT_TRUE(claimed);
    server = std::move(*claimed);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(server));
    EXPECT_EQ(refusal(std::get<0>(server)->data_folder()->before_write()), EROFS);
  }
  EXPECT_TRUE(std::get<0>(server)->data_folder()->before_write());
  const auto driver = claim_data_folder(options.data_dir);
  ASSERT_FALSE(driver);
  EXPECT_EQ(driver.error().kind, InstanceError::Kind::data_in_use);
}

}  // namespace
}  // namespace vexlo::platform
