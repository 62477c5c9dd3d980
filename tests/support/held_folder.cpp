/*
 * Takes the data folder at `folder` and holds it through a shared DataFolderLock; when it cannot
 * be taken, the test fails and null comes back.
 */
#include "support/held_folder.h"

#include <gtest/gtest.h>

namespace vexlo::test {

std::shared_ptr<platform::DataFolderLock> hold_data_folder(const std::filesystem::path& folder) {
  auto look = platform::look_at_data_folder(folder, true);
  if (!look || !look->folder.valid()) {
    ADD_FAILURE() << "cannot take the data folder " << folder;
    return nullptr;
  }
  return std::make_shared<platform::DataFolderLock>(folder, std::filesystem::path(), std::move(*look));
}

}  // namespace vexlo::test
