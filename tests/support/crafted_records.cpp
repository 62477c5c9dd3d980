/*
 * Makes ids by counting in base 36 over letters then digits, lowest digit first.
 */
#include "support/crafted_records.h"

#include <cstddef>
#include <string_view>

namespace vexlo::test {

std::vector<std::string> crafted_deletion_ids() {
  constexpr std::string_view digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> ids;
  for (std::size_t n = 0; ids.size() < 155'000; ++n) {
    std::string id;
    // For example, n = 0 gives "aaa" and n = 1 gives "baa". At n = 46,656 the count restarts at
    // zero with four letters ("aaaa"), so three- and four-letter ids never collide.
    const std::size_t length = n < 36 * 36 * 36 ? 3 : 4;
    for (std::size_t i = 0, v = n < 36 * 36 * 36 ? n : n - 36 * 36 * 36; i < length; ++i, v /= 36) id += digits[v % 36];
    ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace vexlo::test
