#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "support/frozen.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {
namespace fs = std::filesystem;

TEST(Autostart, ExecLineQuotesAndEscapes) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/vexlo", R"("/usr/bin/vexlo" "--minimized")"},
      {"/opt/my apps/vexlo", R"("/opt/my apps/vexlo" "--minimized")"},
      // ", `, $ and \ get a backslash, itself doubled as a string value.
      {"/a\"b/$HOME/`x`/c\\d", R"("/a\\"b/\\$HOME/\\`x\\`/c\\\\d" "--minimized")"},
      {"/a%u/vexlo", R"("/a%%u/vexlo" "--minimized")"},
      {"/tmp/vexlo; rm -rf ~", R"("/tmp/vexlo; rm -rf ~" "--minimized")"},
  };
  for (const auto& c : cases) {
    auto entry = autostart_entry("Vexlo", c.program, "--minimized");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry, std::string("[Desktop Entry]\nType=Application\nName=Vexlo\nExec=") + c.exec +
                          "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  }
  EXPECT_FALSE(autostart_entry("Vexlo", "/a\nb", "--minimized"));
  EXPECT_FALSE(autostart_entry("Vexlo", "/a\xff", "--minimized"));
}

TEST(Autostart, EnableWritesWholeAndDisableRemoves) {
  test::TempDir dir;
  const fs::path entry = dir / "config" / "autostart" / "app.vexlo.desktop.desktop";
  auto autostart = make_xdg_autostart(entry, "Vexlo", "--minimized");
  ASSERT_TRUE(autostart->enable());
  EXPECT_NE(test::read_file(entry).find("\"--minimized\"\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
  ASSERT_TRUE(autostart->disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(autostart->disable()) << "a missing entry is no error";

  // A folder that cannot be written keeps the old entry whole.
  ASSERT_TRUE(autostart->enable());
  const std::string before = test::read_file(entry);
  test::Frozen frozen(entry.parent_path(), test::Frozen::Kind::folder);
  if (!frozen.ok()) GTEST_SKIP() << "no way to make a folder unwritable here";
  auto failed = autostart->enable();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("cannot write " + entry.string() + ": ")) << failed.error();
  EXPECT_EQ(test::read_file(entry), before);
  EXPECT_FALSE(autostart->disable());
}

}  // namespace
}  // namespace vexlo::platform
