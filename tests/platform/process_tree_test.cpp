#include "platform/process_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace vexlo::platform {
namespace {

std::vector<int> pids_of(const std::vector<ProcessEntry>& entries) {
  std::vector<int> pids;
  for (const auto& entry : entries) pids.push_back(entry.pid);
  return pids;
}

TEST(ProcessTree, DescendantsComeAfterTheirParentsAndALoopIsTakenOnce) {
  const std::vector<ProcessEntry> all = {
      {10, 1, 10, 10, true},
      {11, 10, 11, 11, true},
      {12, 11, 11, 11, false},
      {13, 10, 13, 13, true},
      {20, 1, 20, 20, true},
      // A list read while ids were taken over may name one twice, in a loop.
      {30, 1, 30, 30, true},
      {31, 30, 30, 30, true},
      {32, 31, 30, 30, true},
      {31, 32, 30, 30, true},
  };
  auto below = pids_of(descendants_of(all, 10));
  ASSERT_EQ(below.size(), 3u);
  const auto at = [&](int pid) { return std::find(below.begin(), below.end(), pid) - below.begin(); };
  EXPECT_LT(at(11), at(12));
  EXPECT_NE(at(13), 3);
  EXPECT_EQ(pids_of(descendants_of(all, 20)), std::vector<int>{});
  EXPECT_EQ(pids_of(descendants_of(all, 30)), (std::vector<int>{31, 32}));
}

TEST(ProcessTree, ThisProcessIsListedAsItIs) {
  const auto self = read_process(static_cast<int>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->alive);
  EXPECT_EQ(self->ppid, static_cast<int>(::getppid()));
  EXPECT_EQ(self->pgrp, static_cast<int>(::getpgrp()));
  EXPECT_EQ(self->session, static_cast<int>(::getsid(0)));
  const auto all = list_processes();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const ProcessEntry& e) { return e.pid == ::getpid(); }));
}

}  // namespace
}  // namespace vexlo::platform
