/*
 * Tests the launch-argument helpers: started_hidden, which reports whether the launch asked to
 * start hidden, and find_deep_link, which picks the first argument that passes as an app link.
 * Each check is a plain call on a vector of arguments, with no shared state.
 */
#include "shell/launch_args.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Only the exact, case-sensitive token counts, with no value or padding; the second check shows
// the first argument is scanned too.
TEST(LaunchArgs, StartedHiddenOnlyForTheExactArgument) {
  EXPECT_TRUE(started_hidden({"/usr/bin/vexlo", "--minimized"}));
  EXPECT_TRUE(started_hidden({"--minimized"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/vexlo"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/vexlo", "--Minimized"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/vexlo", "--minimized=1"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/vexlo", " --minimized"}));
}

TEST(LaunchArgs, FindsTheFirstQualifyingDeepLink) {
  // Exactly 4096 bytes: the 8-byte scheme plus 4088 letters is accepted, while the 4097-byte
  // variant below is rejected.
  const std::string long_link = "vexlo://" + std::string(4096 - 8, 'a');
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> link;
  } cases[] = {
      {{"vexlo"}, std::nullopt},
      {{"vexlo", "vexlo://chat/new"}, "vexlo://chat/new"},
      {{"vexlo", "  VEXLO://Open?x=1 \n"}, "VEXLO://Open?x=1"},
      {{"vexlo", "vexlo://"}, std::nullopt},
      {{"vexlo", "vexlo:/x"}, std::nullopt},
      {{"vexlo", "https://vexlo.app"}, std::nullopt},
      {{"vexlo", "vexlo://a b"}, std::nullopt},
      {{"vexlo", "vexlo://a\tb"}, std::nullopt},
      {{"vexlo", "vexlo://a\x01"}, std::nullopt},
      {{"vexlo",
        "vexlo://a\xc2\xa0"
        "b"},
       std::nullopt},
      {{"vexlo",
        "vexlo://a\xe2\x80\x83"
        "b"},
       std::nullopt},
      {{"vexlo", "vexlo://çay"}, "vexlo://çay"},
      {{"vexlo", long_link}, long_link},
      {{"vexlo", long_link + "b"}, std::nullopt},
      {{"vexlo", "vexlo://a b", "vexlo://second", "vexlo://third"}, "vexlo://second"},
      {{"vexlo://as-program-path"}, "vexlo://as-program-path"},
      {{"vexlo", "--minimized", "vexlo://open", "vexlo://settings/general"}, "vexlo://open"},
      // Bytes that are not UTF-8 are never a link, whatever follows them.
      {{"vexlo", "vexlo://\xff"}, std::nullopt},
      {{"vexlo", "vexlo://ok\xc3", "vexlo://next"}, "vexlo://next"},
      {{"vexlo", " \xff vexlo://open"}, std::nullopt},
  };
  // On failure, names the case by its second argument, or by the only one when there is just one.
  for (const auto& c : cases) {
    EXPECT_EQ(find_deep_link(c.args), c.link) << (c.args.size() > 1 ? c.args[1] : c.args[0]);
  }
}

}  // namespace
}  // namespace vexlo
