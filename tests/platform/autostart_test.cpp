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

// A program that exists at `path`, as GLib wants for an entry's Exec line.
fs::path program_at(const fs::path& path) {
  test::write_file(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(Autostart, EnableWritesWholeAndDisableRemoves) {
  test::TempDir dir;
  const fs::path entry = dir / "config" / "autostart" / "app.vexlo.desktop.desktop";
  auto autostart = make_xdg_autostart(entry, program_at(dir / "bin" / "vexlo"), "Vexlo", "--minimized");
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

TEST(Autostart, AnEntryTheDesktopRefusesIsRemovedAndTheEnableFails) {
  test::TempDir dir;
  const fs::path entry = dir / "config" / "autostart" / "app.vexlo.desktop.desktop";
  // Written correctly escaped ("%%"), but GLib looks for the program under
  // the escaped name and finds none.
  const fs::path with_percent = program_at(dir / "50%off" / "vexlo");
  auto refused = make_xdg_autostart(entry, with_percent, "Vexlo", "--minimized")->enable();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the desktop cannot start " + with_percent.string() +
                                 " from a start-up entry (GLib refuses a program path with a %)");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));

  // A program that is not there at all.
  refused = make_xdg_autostart(entry, dir / "gone" / "vexlo", "Vexlo", "--minimized")->enable();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the desktop cannot start " + (dir / "gone" / "vexlo").string() + " from a start-up entry");
  EXPECT_FALSE(fs::exists(entry));

  // Blanks, quotes and dollars are fine for GLib.
  const fs::path odd = program_at(dir / "my \"apps\" $HOME" / "vexlo");
  EXPECT_TRUE(make_xdg_autostart(entry, odd, "Vexlo", "--minimized")->enable());
  EXPECT_TRUE(fs::exists(entry));
}

}  // namespace
}  // namespace vexlo::platform
