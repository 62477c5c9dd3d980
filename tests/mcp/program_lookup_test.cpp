/*
 * Checks three helpers from program_lookup.h. resolve_program maps a command to a file, using an
 * optional project folder and a PATH-style list, and answers with either a path or an error text.
 * server_environment narrows an environment to the names a server inherits and then appends the
 * server's own pairs. simplify_path renders a path as text.
 */
#include "mcp/config/program_lookup.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// Executable files get owner read, write and execute, and the others only read and write, so a
// lookup that needs the execute bit passes them over, as it does the "tool" in a.
void make_file(const fs::path& path, bool executable) {
  test::write_file(path, "#!/bin/sh\n");
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ProgramLookup, FindsProgramsByTheCommandsForm) {
  test::TempDir dir;
  const fs::path a = dir / "a", b = dir / "b", project = dir / "project";
  make_file(a / "node.exe", true);  // no extension rules: only "node" itself counts
  make_file(a / "tool", false);     // not executable: passed over
  make_file(b / "node", true);
  make_file(b / "tool", true);
  fs::create_directories(b / "dir-tool");
  make_file(project / "tools" / "run", false);
  // The list holds a, an empty entry, a relative entry and b, in that order; since a's files are
  // skipped, every bare-name hit below comes from b.
  const std::string path_env = a.string() + "::relative:" + b.string();

  // Flattens the result into one string: the found path's text, or the error text.
  auto found = [&](std::string_view command, std::optional<fs::path> base) {
    auto r = resolve_program(command, base, path_env);
    return r ? r->string() : r.error();
  };
  // Spaces around the name are trimmed, and a/node.exe does not answer "node", so the match is
  // b/node.
  EXPECT_EQ(found(" node ", std::nullopt), (b / "node").string());
  EXPECT_EQ(found("tool", std::nullopt), (b / "tool").string());
  // Matching is case-sensitive, and a folder named like the command is not a program.
  EXPECT_EQ(found("NODE", std::nullopt), "program_not_found: NODE");
  EXPECT_EQ(found("dir-tool", std::nullopt), "program_not_found: dir-tool");
  EXPECT_EQ(found((a / "tool").string(), std::nullopt), (a / "tool").string());  // absolute: as named
  EXPECT_EQ(found((a / "none").string(), std::nullopt), "program_not_found: " + (a / "none").string());
  EXPECT_EQ(found(a.string(), std::nullopt), "program_not_found: " + a.string());
  // A command holding a separator is looked up only under the project folder, so with no base it
  // is refused; a leading "./" and backslashes are read as ordinary path steps.
  EXPECT_EQ(found("tools/run", std::nullopt), "relative_command");
  EXPECT_EQ(found("tools/run", project), (project / "tools" / "run").string());
  EXPECT_EQ(found("./tools\\run", project), (project / "tools" / "run").string());
  // Any ".." step, even one that lands back inside the project, and a command that starts with a
  // separator are refused rather than looked up.
  EXPECT_EQ(found("../project/tools/run", project), "relative_command");
  EXPECT_EQ(found("tools\\..\\tools\\run", project), "relative_command");
  EXPECT_EQ(found("\\tools\\run", project), "relative_command");
  EXPECT_EQ(found("tools/none", project), "program_not_found: tools/none");
  EXPECT_EQ(resolve_program("node", std::nullopt, std::nullopt).error(), "program_not_found: node");
}

// Only listed names pass, matched exactly: PATH, HOME, LC_ALL, both proxy spellings and DISPLAY
// are kept in their input order, while SECRET, LCX, Path and TERM are dropped.
TEST(ProgramLookup, ServersInheritOnlyTheListedVariables) {
  const EnvPairs environment{{"PATH", "/usr/bin"}, {"SECRET", "s"},      {"HOME", "/home/u"}, {"LC_ALL", "C"},
                             {"https_proxy", "p"}, {"HTTPS_PROXY", "P"}, {"DISPLAY", ":0"},   {"LCX", "no"},
                             {"Path", "other"},    {"TERM", "xterm"}};
  EXPECT_EQ(server_environment(environment, {}), (EnvPairs{{"PATH", "/usr/bin"},
                                                           {"HOME", "/home/u"},
                                                           {"LC_ALL", "C"},
                                                           {"https_proxy", "p"},
                                                           {"HTTPS_PROXY", "P"},
                                                           {"DISPLAY", ":0"}}));
  // A server's own value replaces the inherited one of exactly that name.
  EXPECT_EQ(server_environment(environment, {{"path", "mine"}, {"HOME", "/h"}}), (EnvPairs{{"PATH", "/usr/bin"},
                                                                                           {"LC_ALL", "C"},
                                                                                           {"https_proxy", "p"},
                                                                                           {"HTTPS_PROXY", "P"},
                                                                                           {"DISPLAY", ":0"},
                                                                                           {"path", "mine"},
                                                                                           {"HOME", "/h"}}));
}

TEST(ProgramLookup, PathsShowAsText) {
  EXPECT_EQ(simplify_path("/work/app"), "/work/app");
  // A byte that is not valid UTF-8 is shown as the replacement character U+FFFD.
  EXPECT_EQ(simplify_path(fs::path("/work/\xff")), "/work/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vexlo
