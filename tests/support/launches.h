#pragma once
// The instance's side of later launches, for tests of the ways a process
// ends: a server that takes them, and a launch that tries it.
#include <filesystem>
#include <memory>

#include "platform/single_instance.h"

namespace vexlo::test {

// A server taking (and dropping) later launches in runtime folder `dir`;
// null when it cannot be had.
std::unique_ptr<platform::InstanceServer> serve_launches(const std::filesystem::path& dir);

// Whether the instance of runtime folder `dir` takes a launch now.
bool takes_launches(const std::filesystem::path& dir);

}  // namespace vexlo::test
