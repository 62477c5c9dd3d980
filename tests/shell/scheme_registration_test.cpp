/*
 * Checks the link-scheme registration: the desktop entry text built for a program path, the helper
 * that leaves a file alone when its text is unchanged, and the full registration against a scratch
 * XDG tree. The registration must make the entry the default for x-scheme-handler/vexlo while
 * keeping the user's other defaults in mimeapps.list. A second registration is then shown to write
 * nothing, by the inode and modification time of mimeapps.list.
 */
#include "shell/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/desktop_entry.h"
#include "platform/scheme_handler.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// The program is double-quoted in the Exec line. Inside the quotes a quote, backtick, dollar or
// backslash gets a backslash, which the entry's own string escaping then doubles, and % becomes
// %%; spaces need only the quotes.
TEST(SchemeRegistration, TheEntryQuotesTheProgramForItsExecLine) {
  const struct {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/usr/bin/vexlo", R"(Exec="/usr/bin/vexlo" %u)"},
      {"/opt/my apps/vexlo", R"(Exec="/opt/my apps/vexlo" %u)"},
      {R"(/o/a"b`c$d\e%f/vexlo)", R"(Exec="/o/a\\"b\\`c\\$d\\\\e%%f/vexlo" %u)"},
  };
  for (const auto& c : cases) {
    auto entry = link_handler_entry(c.program);
    ASSERT_TRUE(entry.has_value()) << c.program;
    EXPECT_EQ(*entry, "[Desktop Entry]\nType=Application\nName=Vexlo\n" + c.exec +
                          "\nMimeType=x-scheme-handler/vexlo;\nNoDisplay=true\nTerminal=false\n");
  }
  // Paths the entry cannot carry give no entry at all: a stray high byte, a newline that would
  // start an Exec line of its own, and a tab.
  for (const char* bad : {"/opt/\xff/vexlo", "/opt/a\nExec=evil/vexlo", "/opt/a\tb"}) {
    EXPECT_FALSE(link_handler_entry(bad).has_value()) << bad;
  }
}

TEST(SchemeRegistration, AFileIsWrittenOnlyWhenItsTextDiffers) {
  test::TempDir tmp;
  const fs::path path = tmp / "apps" / "x.desktop";
  EXPECT_EQ(write_if_changed(path, "one"), true);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_EQ(write_if_changed(path, "one"), false);
  struct stat same {};
  ASSERT_EQ(::stat(path.c_str(), &same), 0);
  // The same inode shows that the unchanged text left the file in place rather than replacing it.
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_EQ(write_if_changed(path, "two"), true);
  EXPECT_EQ(test::read_file(path), "two");
  // A changed write leaves no .tmp file beside the target.
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST(SchemeRegistration, RegistersTheEntryAsTheDefaultAndKeepsTheUsersOtherChoices) {
  test::TempDir tmp;
  test::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  test::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
  // The data dirs point at a folder that does not exist, so no entries of the host take part in
  // the lookup.
  test::ScopedEnv dirs("XDG_DATA_DIRS", (tmp / "none").string());
  test::ScopedEnv home("HOME", (tmp / "home").string());
  const fs::path mimeapps = tmp / "config" / "mimeapps.list";
  test::write_file(tmp / "data" / "applications" / "other.desktop",
                   "[Desktop Entry]\nType=Application\nName=Other\nExec=true\nMimeType=text/plain;\n");
  test::write_file(mimeapps, "[Default Applications]\ntext/plain=other.desktop\n");

  ASSERT_TRUE(register_link_scheme().has_value());
  const std::string entry = test::read_file(tmp / "data" / "applications" / "app.vexlo.desktop");
  auto program = platform::current_program_path();
  ASSERT_TRUE(program.has_value());
  EXPECT_NE(entry.find("Exec=" + platform::exec_argument(program->string()) + " %u\n"), std::string::npos);
  EXPECT_EQ(platform::default_handler_id("x-scheme-handler/vexlo"), "app.vexlo.desktop");
  const std::string list = test::read_file(mimeapps);
  EXPECT_NE(list.find("x-scheme-handler/vexlo=app.vexlo.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("text/plain=other.desktop"), std::string::npos) << list;

  // Already so: nothing is written again.
  struct stat before {};
  ASSERT_EQ(::stat(mimeapps.c_str(), &before), 0);
  ASSERT_TRUE(register_link_scheme().has_value());
  struct stat after {};
  ASSERT_EQ(::stat(mimeapps.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace vexlo
