#pragma once
// The sessions store's records at their largest, as a crafted data folder
// can hold them: for the tests and the benchmark of the store's records.
#include <string>
#include <vector>

namespace vexlo::test {

// The ids of a deletions record just under its cap: 155,000 distinct store
// ids of three and four letters.
std::vector<std::string> crafted_deletion_ids();

}  // namespace vexlo::test
