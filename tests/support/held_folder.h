#pragma once
#include <filesystem>
#include <memory>

#include "platform/data_folder_lock.h"

namespace vexlo::test {

// The data folder at `folder` (made where missing), taken and held as the
// app holds its own; a failure to take it fails the test, and the answer is
// then null (plain locks, with no folder to check against).
std::shared_ptr<platform::DataFolderLock> hold_data_folder(const std::filesystem::path& folder);

}  // namespace vexlo::test
