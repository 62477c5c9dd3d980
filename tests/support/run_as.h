#pragma once
// Behaviour that differs for an ordinary user is tested as this test's user
// and, when that is root (whom no limit binds and who may trace anything),
// once more as uid 65534 through setpriv.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {

struct RunAs {
  std::string name;                 // for the test's trace
  uid_t uid;                        // the user the program runs as
  std::vector<std::string> runner;  // what to start it under (DriverProcess's runner); none for this user
};

// This test's user, then uid 65534 when this test runs as root.
std::vector<RunAs> users_to_run_as();

// Hands `path` and everything below it to `uid` (its group too), so that a
// program run as that user can use the folders a test made for it.
void give_to(const std::filesystem::path& path, uid_t uid);

}  // namespace vexlo::test
