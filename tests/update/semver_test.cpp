// Semantic versions: the grammar, and precedence with pre-releases counting
// and build metadata ignored.
#include "update/semver.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(SemVer, Grammar) {
  // Accepted are hyphens within identifiers, leading zeros in build metadata, and a major of 2^64
  // − 1, the largest 64-bit unsigned value.
  for (const char* valid : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                            "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                            "1.0.0+21AF26D3----117B344092BD", "1.0.0+0001", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(valid).has_value()) << valid;
  }
  // Refused are missing or extra parts, surrounding spaces, leading zeros in numbers or numeric
  // pre-release identifiers, empty identifiers, non-ASCII and underscore characters, signs, and a
  // major one past 2^64 − 1.
  for (const char* invalid : {"",        "1",         "1.2",        "1.2.3.4", "v1.2.3",
                              " 1.2.3",  "1.2.3 ",    "01.2.3",     "1.02.3",  "1.2.03",
                              "1.2.3-",  "1.2.3-01",  "1.2.3-a..b", "1.2.3+",  "1.2.3+a..b",
                              "1.2.3-ä", "1.2.3+a_b", "-1.2.3",     "1.2.-3",  "18446744073709551616.0.0",
                              "a.b.c"}) {
    EXPECT_FALSE(parse_semver(invalid).has_value()) << invalid;
  }
}

TEST(SemVer, PrecedenceInOrder) {
  // Each ranks below the next.
  const char* ascending[] = {"0.9.9",         "1.0.0-alpha",
                             "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",    "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",         "1.0.1",
                             "1.1.0",         "2.0.0",
                             "10.0.0",        "18446744073709551615.0.0"};
  // Each adjacent pair is checked both ways, so the sign must flip with argument order. beta.2
  // before beta.11 shows that numeric identifiers compare as numbers, not text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_semver(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(SemVer, BuildMetadataIsIgnored) {
  // A result of exactly 0 is required whether metadata differs, is added or is removed, with or
  // without a pre-release.
  for (auto [a, b] : {std::pair{"1.0.0+1", "1.0.0+2"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}, {"1.2.3", "1.2.3+zz"}}) {
    EXPECT_EQ(compare_semver(*parse_semver(a), *parse_semver(b)), 0) << a << " = " << b;
  }
}

}  // namespace
}  // namespace vexlo
