// Reading a release manifest: newer or not, the platform's entry, the notes
// and date as the page gets them.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vexlo {
namespace {

// Each signature is "sig-" plus its url, so DownloadEntry can confirm from the signature too which
// entry was chosen.
json entry(const std::string& url) { return {{"url", url}, {"signature", "sig-" + url}}; }

TEST(Manifest, NewerOrNot) {
  struct Case {
    const char* version;
    bool newer;
  };
  // With 0.4.0 current, the pre-release 0.4.0-rc.1 ranks lower and build metadata ranks equal, so
  // neither is newer. 0.4.1-alpha is newer.
  for (const auto& c :
       {Case{"0.4.0", false}, Case{"0.3.9", false}, Case{"0.4.0-rc.1", false}, Case{"0.4.0+build.7", false},
        Case{"0.4.1-alpha", true}, Case{"0.4.1", true}, Case{"1.0.0", true}}) {
    const json m{{"version", c.version}, {"url", "https://x/a"}, {"signature", "s"}};
    // The outer result fails only for an invalid manifest. The inner optional is empty when the
    // release is not newer.
    const auto r = read_manifest(m, "0.4.0", "linux-x86_64");
    ASSERT_TRUE(r.has_value()) << c.version << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.newer) << c.version;
  }
}

TEST(Manifest, DownloadEntry) {
  const json top{{"url", "https://x/top"}, {"signature", "sig-https://x/top"}};
  struct Case {
    const char* name;
    json manifest;
    std::optional<std::string> url;  // nullopt: the manifest is refused
  };
  const Case cases[] = {
      {"the platform's entry",
       {{"platforms", {{"linux-x86_64", entry("https://x/linux")}, {"windows-x86_64", entry("https://x/win")}}}},
       "https://x/linux"},
      {"the platform's entry before the top level",
       {{"platforms", {{"linux-x86_64", entry("https://x/linux")}}}, {"url", "https://x/top"}, {"signature", "s"}},
       "https://x/linux"},
      {"the top level when the platform is not listed",
       {{"platforms", {{"windows-x86_64", entry("https://x/win")}}},
        {"url", "https://x/top"},
        {"signature", "sig-https://x/top"}},
       "https://x/top"},
      {"the top level alone", top, "https://x/top"},
      {"a listed entry without its signature",
       {{"platforms", {{"linux-x86_64", {{"url", "https://x/linux"}}}}}, {"url", "https://x/top"}, {"signature", "s"}},
       std::nullopt},
      {"neither", {{"platforms", {{"windows-x86_64", entry("https://x/win")}}}}, std::nullopt},
      {"a url that is not a text", {{"url", 5}, {"signature", "s"}}, std::nullopt},
  };
  // Every case gets version 1.0.0, newer than 0.4.0, so only the choice of entry varies.
  for (const auto& c : cases) {
    json m = c.manifest;
    m["version"] = "1.0.0";
    const auto r = read_manifest(m, "0.4.0", "linux-x86_64");
    // A refused manifest shows up as an outer error, not as an empty release.
    if (!c.url) {
      EXPECT_FALSE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value() && r->has_value()) << c.name;
    EXPECT_EQ((*r)->url, *c.url) << c.name;
    EXPECT_EQ((*r)->signature, "sig-" + *c.url) << c.name;
  }
}

TEST(Manifest, RefusesWhatIsNotAManifest) {
  // Refused are a non-object, a missing version, a numeric version, a leading "v" and a two-part
  // version.
  for (const json& m : {json::array(), json("1.0.0"), json{{"url", "https://x"}}, json{{"version", 1}},
                        json{{"version", "v1.0.0"}}, json{{"version", "1.0"}}}) {
    EXPECT_FALSE(read_manifest(m, "0.4.0", "linux-x86_64").has_value()) << m.dump();
  }
}

TEST(Manifest, NotesAndDateAsThePageGetsThem) {
  // 20,001 characters whose last ones are outside ASCII: the first 20,000, whole.
  const std::string notes = std::string(19'998, 'n') + "ğüş";
  const json base{{"version", "1.0.0"}, {"url", "https://x/a"}, {"signature", "s"}};
  json m = base;
  m["notes"] = notes;
  m["pub_date"] = "2025-06-01T10:00:00+03:00";
  auto r = read_manifest(m, "0.4.0", "linux-x86_64");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->notes, std::string(19'998, 'n') + "ğü");
  EXPECT_EQ(char_count(*(*r)->notes), 20'000u);
  EXPECT_EQ((*r)->date, "2025-06-01T10:00:00+03:00");

  // A null, numeric or object date and numeric notes are each dropped to nullopt, while the
  // release itself is still read.
  for (const json& date : {json(nullptr), json(20250601), json{{"at", "x"}}}) {
    m = base;
    m["notes"] = 7;
    m["pub_date"] = date;
    r = read_manifest(m, "0.4.0", "linux-x86_64");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->date, std::nullopt) << date.dump();
    EXPECT_EQ((*r)->notes, std::nullopt);
    EXPECT_EQ((*r)->version, "1.0.0");
  }
  m = base;
  // Seventy 'd' plus 'é' are cut to the first 64 characters.
  m["pub_date"] = std::string(70, 'd') + "é";
  r = read_manifest(m, "0.4.0", "linux-x86_64");
  EXPECT_EQ((*r)->date, std::string(64, 'd'));
}

}  // namespace
}  // namespace vexlo
