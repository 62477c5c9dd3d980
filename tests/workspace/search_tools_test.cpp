#include "workspace/search_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "support/deep_tree.h"
#include "support/permissions_count.h"
#include "support/planned_reads.h"
#include "support/write_steps.h"
#include "tool_fixture.h"
#include "workspace/project_walker.h"
#include "workspace/read_tools.h"
#include "workspace/sandbox.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::ToolTest;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

class GlobCommand : public ToolTest {
 protected:
  // Gives every file of the project the same time, so answers sort by path.
  void same_times() {
    const auto t = fs::file_time_type::clock::now();
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (e.is_regular_file() && !e.is_symlink()) fs::last_write_time(e.path(), t);
    }
  }
  std::string glob(const std::string& pattern, json path = nullptr) {
    return ok("tool_glob", {{"pattern", pattern}, {"path", path}}).get<std::string>();
  }
};

TEST_F(GlobCommand, PatternsAndFolders) {
  for (const char* f : {"a.ts", "x/y/a.ts", "src/a.ts", "src/x/a.ts", "src/lib/b.ts", "b.js", "README.md"}) put(f, "");
  same_times();
  struct Case {
    std::string pattern;
    json path;
    std::string answer;
  };
  const Case cases[] = {
      {"*.ts", nullptr, "a.ts\nsrc/a.ts\nsrc/lib/b.ts\nsrc/x/a.ts\nx/y/a.ts\n"},
      {"src/*.ts", nullptr, "src/a.ts\n"},
      {"src/**/*.ts", nullptr, "src/a.ts\nsrc/lib/b.ts\nsrc/x/a.ts\n"},
      {"*.TS", nullptr, "a.ts\nsrc/a.ts\nsrc/lib/b.ts\nsrc/x/a.ts\nx/y/a.ts\n"},
      {"src\\*.ts", nullptr, "src/a.ts\n"},
      {"  readme.MD  ", nullptr, "README.md\n"},
      {"lib/*.ts", "src", "src/lib/b.ts\n"},  // relative to the searched folder
      {"*.{js,md}", nullptr, "README.md\nb.js\n"},
      {"*.rs", nullptr, "Eşleşen dosya yok."},
      {"src/*.ts", "src", "Eşleşen dosya yok."},
  };
  for (const Case& c : cases) EXPECT_EQ(glob(c.pattern, c.path), c.answer) << c.pattern;
}

TEST_F(GlobCommand, Refusals) {
  put("f.txt", "");
  EXPECT_EQ(err("tool_glob", {{"pattern", " \t"}}), "Boş desen.");
  EXPECT_EQ(err("tool_glob", {{"pattern", "*"}, {"path", "f.txt"}}), "Arama yolu bir klasör değil.");
  // The folder test comes before the pattern test.
  EXPECT_EQ(err("tool_glob", {{"pattern", ""}, {"path", "f.txt"}}), "Arama yolu bir klasör değil.");
  EXPECT_EQ(err("tool_glob", {{"pattern", "[ab"}}), "Geçersiz glob deseni: unclosed character class; missing ']'");
  EXPECT_EQ(err("tool_glob", {{"pattern", "*"}, {"path", "nope"}}), "Bulunamadı: nope");
  EXPECT_EQ(err("tool_glob", json::object()),
            "invalid args `pattern` for command `tool_glob`: missing required key pattern");
}

TEST_F(GlobCommand, NewestFirstThenByPath) {
  put("old.txt", "");
  put("mid.txt", "");
  put("new.txt", "");
  put("also-mid.txt", "");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(file("old.txt"), now - std::chrono::hours(2));
  fs::last_write_time(file("mid.txt"), now - std::chrono::hours(1));
  fs::last_write_time(file("also-mid.txt"), now - std::chrono::hours(1));
  fs::last_write_time(file("new.txt"), now);
  EXPECT_EQ(glob("*.txt"), "new.txt\nalso-mid.txt\nmid.txt\nold.txt\n");
}

TEST_F(GlobCommand, FirstFiveHundredInWalkOrderAreKept) {
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 600; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    put(name, "");
    fs::last_write_time(file(name), now - std::chrono::seconds(i));
  }
  std::vector<std::string> walk_order;
  for (const WalkItem& item : project_walker(root_)) {
    if (item.kind == WalkKind::file) walk_order.push_back(item.relative);
  }
  ASSERT_EQ(walk_order.size(), 600u);
  const std::set<std::string> first(walk_order.begin(), walk_order.begin() + 500);

  const std::vector<std::string> lines = lines_of(glob("*.txt"));
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(lines.back(), "[100 eşleşme daha var; deseni daraltın]");
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end() - 1), first);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_GE(fs::last_write_time(file(lines[i - 1])), fs::last_write_time(file(lines[i])));
  }
}

// Paths long enough that 500 of them pass grep's answer bound: the walk stops
// at the first match whose path would take the listed paths past 100,000
// bytes, keeping the first ones in walk order, and the note says so.
TEST_F(GlobCommand, AnAnswerStopsAtGrepsBoundInBytes) {
  std::string deep;
  for (int level = 0; level < 4; ++level) deep += std::string(250, static_cast<char>('a' + level)) + "/";
  for (int i = 0; i < 500; ++i) put(deep + "f" + std::to_string(i) + ".txt", "");
  std::vector<std::string> walk_order;
  for (const WalkItem& item : project_walker(root_)) {
    if (item.kind == WalkKind::file) walk_order.push_back(item.relative);
  }
  std::size_t listed = 0, bytes = 0;
  while (bytes + walk_order[listed].size() + 1 <= max_glob_answer_bytes) bytes += walk_order[listed++].size() + 1;

  const std::string answer = glob("*.txt");
  const std::vector<std::string> lines = lines_of(answer);
  ASSERT_EQ(lines.size(), listed + 1);
  EXPECT_EQ(lines.back(), "[" + std::to_string(listed) + " eşleşme; sınıra ulaşıldı, aramayı daraltın]");
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end() - 1),
            std::set<std::string>(walk_order.begin(), walk_order.begin() + static_cast<std::ptrdiff_t>(listed)));
  EXPECT_LE(answer.size() - lines.back().size() - 1, max_glob_answer_bytes);
}

TEST_F(GlobCommand, WhatTheWalkShows) {
  put(".gitignore", "*.log\n");
  put("a.log", "");
  put("sub/.keep.log", "");
  put(".hidden.txt", "");
  put(".git/config.txt", "");
  put("real.txt", "");
  fs::create_symlink(file("real.txt"), file("link.txt"));
  ASSERT_EQ(::mkfifo(file("pipe.txt").c_str(), 0600), 0);
  same_times();
  EXPECT_EQ(glob("*.log"), "Eşleşen dosya yok.");
  // The rule of a .gitignore above the searched folder applies too.
  EXPECT_EQ(glob("*.log", "sub"), "Eşleşen dosya yok.");
  EXPECT_EQ(glob("*.txt"), ".git/config.txt\n.hidden.txt\nreal.txt\n");
}

TEST_F(GlobCommand, NamesThatAreNotUtf8AreMatchedLossily) {
  put("caf\xE9.ts", "");
  EXPECT_EQ(glob("caf?.ts"), "caf\uFFFD.ts\n");
}

class GrepCommand : public ToolTest {
 protected:
  std::string grep(json args) { return ok("tool_grep", std::move(args)).get<std::string>(); }
};

TEST_F(GrepCommand, ReportsLinesAndSummary) {
  put("src/a.ts", "one\ntwo\nneedle here\n");
  put("src/b.ts", "1\n2\n3\n4\n5\n6\n7\n8\n9\n  needle  \t\r\n");
  put("src/c.ts", "nothing\n");
  const std::string r = grep({{"pattern", "needle"}});
  // Walk order decides which file comes first.
  const std::set<std::string> lines = {"src/a.ts:3: needle here", "src/b.ts:10:   needle"};
  const std::vector<std::string> got = lines_of(r);
  ASSERT_EQ(got.size(), 3u) << r;
  EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2), lines);
  EXPECT_EQ(got[2], "[2 eşleşme, 2 dosya]");
  EXPECT_EQ(grep({{"pattern", "absent"}}), "Eşleşme yok.");
}

TEST_F(GrepCommand, ResultLimits) {
  std::string many;
  for (int i = 1; i <= 400; ++i) many += "hit " + std::to_string(i) + "\n";
  put("m.txt", many);
  struct Case {
    json max;
    std::size_t lines;
    bool stopped;
  };
  const Case cases[] = {{nullptr, 300, true}, {0, 1, true}, {1000, 300, true}, {400, 300, true}};
  for (const Case& c : cases) {
    const std::vector<std::string> got = lines_of(grep({{"pattern", "hit"}, {"maxResults", c.max}}));
    ASSERT_EQ(got.size(), c.lines + 1) << c.max;
    EXPECT_EQ(got.back(), "[" + std::to_string(c.lines) + " eşleşme, 1 dosya" +
                              (c.stopped ? "; sınıra ulaşıldı, aramayı daraltın" : "") + "]");
  }
  // Exactly as many matches as the limit: no stop; one more: stopped.
  put("five.txt", "x\nx\nx\nx\nx\n");
  EXPECT_TRUE(grep({{"pattern", "x"}, {"path", "five.txt"}, {"maxResults", 5}}).ends_with("[5 eşleşme, 1 dosya]\n"));
  EXPECT_TRUE(grep({{"pattern", "x"}, {"path", "five.txt"}, {"maxResults", 4}})
                  .ends_with("[4 eşleşme, 1 dosya; sınıra ulaşıldı, aramayı daraltın]\n"));
}

TEST_F(GrepCommand, AnswerStaysWithin100000Bytes) {
  const std::string name(200, 'n');
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::string(400, 'k') + "\n";
  put(name + ".txt", text);
  const std::string r = grep({{"pattern", "k"}});
  const std::vector<std::string> got = lines_of(r);
  // Each reported line is 200 + 4 + ":" + number + ": " + 300 characters.
  const auto line_bytes = [&](std::size_t n) { return name.size() + 4 + 1 + std::to_string(n).size() + 2 + 300 + 1; };
  std::size_t size = 0;
  std::size_t expected_lines = 0;
  while (size + line_bytes(expected_lines + 1) <= 100'000) size += line_bytes(++expected_lines);
  ASSERT_EQ(got.size(), expected_lines + 1);
  EXPECT_EQ(r.size() - got.back().size() - 1, size);
  EXPECT_EQ(got.back(), "[" + std::to_string(expected_lines) + " eşleşme, 1 dosya; sınıra ulaşıldı, aramayı daraltın]");
  EXPECT_EQ(got[0], name + ".txt:1: " + std::string(300, 'k'));
}

TEST_F(GrepCommand, WhichFilesAreSearched) {
  put("at-limit.txt", "hit\n" + std::string(max_grep_file_bytes - 4, 'a'));
  put("past-limit.txt", "hit\n" + std::string(max_grep_file_bytes - 3, 'a'));
  put("binary.txt", std::string("hit\n\0", 5));
  put("late-nul.txt", "hit\n" + std::string(8200, 'a') + std::string("\0", 1));
  put("latin1.txt", "hit caf\xE9\n");
  put(".gitignore", "ignored.txt\n");
  put("ignored.txt", "hit\n");
  fs::create_symlink(file("latin1.txt"), file("link.txt"));
  ASSERT_EQ(::mkfifo(file("pipe.txt").c_str(), 0600), 0);
  const std::string r = grep({{"pattern", "^hit"}});
  const std::vector<std::string> got = lines_of(r);
  const std::set<std::string> expected = {"at-limit.txt:1: hit", "late-nul.txt:1: hit", "latin1.txt:1: hit caf\uFFFD"};
  ASSERT_EQ(got.size(), 5u) << r;
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end() - 2), expected);
  EXPECT_EQ(got.back(), "[skipped: 1 files over 2 MiB: past-limit.txt]");  // named, never a silent "no match"

  // A path naming a file searches it even when ignored; include still applies.
  EXPECT_EQ(grep({{"pattern", "hit"}, {"path", "ignored.txt"}}), "ignored.txt:1: hit\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", "hit"}, {"path", "ignored.txt"}, {"include", "*.md"}}), "Eşleşme yok.");
}

TEST_F(GrepCommand, LineEndsAnchorsAndCuts) {
  put("crlf.txt", "x\r\n  y  \r\n");
  put("lf.txt", "a\n");
  put("long.txt", std::string(400, 'l') + "\n");
  EXPECT_EQ(grep({{"pattern", "x$"}, {"path", "crlf.txt"}}), "Eşleşme yok.");
  EXPECT_EQ(grep({{"pattern", "x\\r$"}, {"path", "crlf.txt"}}), "crlf.txt:1: x\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", "y"}, {"path", "crlf.txt"}}), "crlf.txt:2:   y\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", "^$"}, {"path", "lf.txt"}}), "lf.txt:2: \n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", ""}, {"path", "lf.txt"}}), "lf.txt:1: a\nlf.txt:2: \n[2 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", "l"}, {"path", "long.txt"}}),
            "long.txt:1: " + std::string(300, 'l') + "\n[1 eşleşme, 1 dosya]\n");
}

TEST_F(GrepCommand, IncludeAndCase) {
  put("src/a.ts", "Foo\n");
  put("src/a/b.ts", "foo\n");
  put("lib/c.js", "FOO\n");
  struct Case {
    json include;
    bool ci;
    std::set<std::string> lines;
  };
  const Case cases[] = {
      {nullptr, false, {"src/a/b.ts:1: foo"}},
      {nullptr, true, {"src/a.ts:1: Foo", "src/a/b.ts:1: foo", "lib/c.js:1: FOO"}},
      {"*.ts", true, {"src/a.ts:1: Foo", "src/a/b.ts:1: foo"}},
      {"src/*.ts", true, {"src/a.ts:1: Foo", "src/a/b.ts:1: foo"}},  // "*" crosses "/" here
      {"*.JS", true, {"lib/c.js:1: FOO"}},
      {"  ", true, {"src/a.ts:1: Foo", "src/a/b.ts:1: foo", "lib/c.js:1: FOO"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got =
        lines_of(grep({{"pattern", "foo"}, {"include", c.include}, {"caseInsensitive", c.ci}}));
    ASSERT_EQ(got.size(), c.lines.size() + 1) << c.include;
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end() - 1), c.lines) << c.include;
  }
  // The include glob sees the project-relative path whatever folder is searched.
  EXPECT_EQ(grep({{"pattern", "foo"}, {"path", "src"}, {"include", "src/a/*"}}),
            "src/a/b.ts:1: foo\n[1 eşleşme, 1 dosya]\n");
}

TEST_F(GrepCommand, Refusals) {
  put("f.txt", "x\n");
  EXPECT_EQ(err("tool_grep", {{"pattern", "(abc"}}), "Geçersiz düzenli ifade: missing ): (abc");
  EXPECT_EQ(err("tool_grep", {{"pattern", "\\pL{200}"}}), "Geçersiz düzenli ifade: pattern too large - compile failed");
  EXPECT_EQ(err("tool_grep", {{"pattern", "x"}, {"include", "{a"}}),
            "Geçersiz include deseni: unclosed alternate group; missing '}'");
  // The path rule comes first, then the expression, then the include glob.
  EXPECT_EQ(err("tool_grep", {{"pattern", "(abc"}, {"path", "missing"}, {"include", "{a"}}), "Bulunamadı: missing");
  EXPECT_EQ(err("tool_grep", {{"pattern", "(abc"}, {"include", "{a"}}), "Geçersiz düzenli ifade: missing ): (abc");
  EXPECT_EQ(err("tool_grep", {{"pattern", "x"}, {"caseInsensitive", "yes"}}),
            "invalid args `caseInsensitive` for command `tool_grep`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(GrepCommand, LookingForTheRequiredTextFirstFindsWhatAFullScanFinds) {
  // Every pattern is also searched with an alternative that matches nothing,
  // which leaves it no required text: both answers must be the same.
  put("a.txt", "needle\nno match here\n  needle  \r\nneedles and needle!\nxneedle\nneedle");
  put("b.txt", "x.y\nxay\na.b here\nab c\nabbc\n\u65E5\u672C\u8A9E\nneedle\r\n");
  put("bad.txt", "caf\xE9 needle\n");
  std::string crowded;  // the required text on every line, a match on few
  for (int i = 0; i < 300; ++i) crowded += "needle " + std::string(i % 50 == 0 ? "7" : "x") + "\n";
  put("crowded.txt", crowded);
  for (const char* pattern :
       {"needle", "^needle", "needle$", "needle\\r$", "\\bneedle\\b", "need(le)?s", "ne+dle!", "x\\.y", "\\Qa.b\\E",
        "ab{2}c", "\u65E5\u672C", "needle \\d", "caf. needle", "needles?$"}) {
    const std::string alone = grep({{"pattern", pattern}});
    EXPECT_EQ(alone, grep({{"pattern", std::string(pattern) + "|[^\\x{0}-\\x{10FFFF}]"}})) << pattern;
    EXPECT_NE(alone, "Eşleşme yok.") << pattern;
  }
}

// A chain of folders whose full path is longer than the system allows, with
// more levels than the walk keeps open at once.
TEST_F(GrepCommand, DeepChainIsWalkedWhole) {
  const std::string name(60, 'd');
  constexpr std::size_t levels = 100;
  test::make_folder_chain(root_, levels, name, "level needle\n");
  const struct RemovedAtEnd {
    fs::path chain;
    ~RemovedAtEnd() { test::remove_tree(chain); }
  } removed{root_ / name};
  std::set<std::string> level_files;
  std::string deepest;
  for (std::size_t i = 0; i < levels; ++i) {
    deepest += name + "/";
    level_files.insert(deepest + "f.txt");
  }

  EXPECT_EQ(grep({{"pattern", "leaf"}}), deepest + "leaf.txt:1: leaf needle\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(ok("tool_glob", {{"pattern", "leaf.txt"}}), deepest + "leaf.txt\n");
  // The paths of every level pass the answer's bound: the first ones are listed.
  const std::vector<std::string> found = lines_of(ok("tool_glob", {{"pattern", "f.txt"}}));
  ASSERT_GT(found.size(), 1u);
  EXPECT_EQ(found.back(), "[" + std::to_string(found.size() - 1) + " eşleşme; sınıra ulaşıldı, aramayı daraltın]");
  EXPECT_TRUE(
      std::all_of(found.begin(), found.end() - 1, [&](const std::string& f) { return level_files.contains(f); }));
  const json files = ok("project_files", json::object());
  EXPECT_EQ(files.size(), 2 * levels + 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), json(deepest)), 1);
}

// One path alone can be longer than an answer's bound: the bound holds for
// the line that path would make, which ends the search rather than being
// listed. A path whose line just fits is listed.
TEST_F(GrepCommand, APathLongerThanTheAnswersBoundIsNotListed) {
  // "a/" + 483 names of 206 bytes, each with its "/", + "leaf.txt": 99,991
  // bytes, a glob line of 99,992 and a grep line of 100,007.
  // "b/" + 400 names of 250 bytes ...: 100,410 bytes.
  fs::create_directories(file("a"));
  fs::create_directories(file("b"));
  test::make_folder_chain(file("a"), 483, std::string(206, 'a'), "");
  test::make_folder_chain(file("b"), 400, std::string(250, 'b'), "");
  const struct RemovedAtEnd {
    fs::path a, b;
    ~RemovedAtEnd() {
      test::remove_tree(a);
      test::remove_tree(b);
    }
  } removed{file("a"), file("b")};
  std::string a_leaf = "a/";
  for (int i = 0; i < 483; ++i) a_leaf += std::string(206, 'a') + "/";
  a_leaf += "leaf.txt";
  ASSERT_EQ(a_leaf.size(), 99'991u);

  const std::string cut_grep = "[0 eşleşme, 0 dosya; sınıra ulaşıldı, aramayı daraltın]\n";
  const std::string cut_glob = "[0 eşleşme; sınıra ulaşıldı, aramayı daraltın]\n";
  EXPECT_EQ(grep({{"pattern", "leaf"}, {"path", "a"}}), cut_grep);
  EXPECT_EQ(grep({{"pattern", "leaf"}, {"path", "b"}}), cut_grep);
  EXPECT_EQ(ok("tool_glob", {{"pattern", "leaf.txt"}, {"path", "a"}}), a_leaf + "\n");
  EXPECT_EQ(ok("tool_glob", {{"pattern", "leaf.txt"}, {"path", "b"}}), cut_glob);
}

using Listings = GlobCommand;

TEST_F(Listings, ANameCannotMakeALineOfItsOwn) {
  const std::string forged = "evil\n[99 eşleşme daha var; deseni daraltın].ts";
  put(forged, "needle\n");
  put("back\\slash.ts", "needle\n");
  put("dir\nx/f.ts", "needle\n");
  same_times();
  EXPECT_EQ(ok("tool_list_dir", json::object()),
            "./ (3 öğe)\ndir\\nx/\nback\\\\slash.ts  (7 B)\nevil\\n[99 eşleşme daha var; deseni daraltın].ts  (7 B)\n");
  EXPECT_EQ(ok("tool_glob", {{"pattern", "**"}}),
            "back\\\\slash.ts\ndir\\nx/f.ts\nevil\\n[99 eşleşme daha var; deseni daraltın].ts\n");
  const std::vector<std::string> grep = lines_of(ok("tool_grep", {{"pattern", "needle"}}));
  EXPECT_EQ(std::set<std::string>(grep.begin(), grep.end() - 1),
            (std::set<std::string>{"back\\\\slash.ts:1: needle", "dir\\nx/f.ts:1: needle",
                                   "evil\\n[99 eşleşme daha var; deseni daraltın].ts:1: needle"}));
}

// Carriage returns, tabs and escapes in names are written out in every
// listing and in refusals, as line feeds are.
TEST_F(Listings, ControlCharactersInNamesAreWrittenOut) {
  put("a\rb\tc\x1b[31md.ts", "needle\n");
  same_times();
  const std::string shown = "a\\rb\\tc\\x1b[31md.ts";
  EXPECT_EQ(ok("tool_list_dir", json::object()), "./ (1 öğe)\n" + shown + "  (7 B)\n");
  EXPECT_EQ(ok("tool_glob", {{"pattern", "**"}}), shown + "\n");
  EXPECT_EQ(ok("tool_grep", {{"pattern", "needle"}}), shown + ":1: needle\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(err("tool_read_file", {{"path", "../x\x1b[2J"}}),
            "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"../x\\x1b[2J\".");
}

// Delete, C1 controls (NEL), line and paragraph separators and the marks
// that turn text right to left are written out too: none of them can break
// a line or show a name in another order than its bytes.
TEST_F(Listings, InvisibleBreaksAndDirectionMarksInNamesAreWrittenOut) {
  put("a\x7f"
      "b\u0085c\u2028d\u202Egnp.ts",
      "needle\n");
  same_times();
  const std::string shown = "a\\x7fb\\u0085c\\u2028d\\u202egnp.ts";
  EXPECT_EQ(ok("tool_list_dir", json::object()), "./ (1 öğe)\n" + shown + "  (7 B)\n");
  EXPECT_EQ(ok("tool_glob", {{"pattern", "**"}}), shown + "\n");
  EXPECT_EQ(ok("tool_grep", {{"pattern", "needle"}}), shown + ":1: needle\n[1 eşleşme, 1 dosya]\n");
  EXPECT_EQ(err("tool_read_file", {{"path", "../x\u2066y\u2029"}}),
            "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"../x\\u2066y\\u2029\".");
}

// A file over the size bound is named when a folder is searched, and
// searched piece by piece when asked for on its own path: a 3 MB log with
// matches on its first and last lines.
TEST_F(GrepCommand, AFileOverTheSizeBoundIsNamedOrSearchedOnItsOwnPath) {
  std::string log = "needle first\n";
  int lines = 1;
  while (log.size() < 3'000'000) {
    log += "line " + std::to_string(++lines) + " of the log\n";
  }
  log += "last needle";
  ++lines;
  put("logs/big.log", log);
  put("logs/small.txt", "a needle\n");
  for (int i = 0; i < 6; ++i) put("many/" + std::to_string(i) + ".log", std::string(max_grep_file_bytes + 1, 'a'));
  put("logs/big.bin", std::string("needle\0", 7) + std::string(max_grep_file_bytes, 'b'));

  const std::vector<std::string> in_folder = lines_of(grep({{"pattern", "needle"}, {"path", "logs"}}));
  ASSERT_EQ(in_folder.size(), 3u);
  EXPECT_EQ(in_folder[0], "logs/small.txt:1: a needle");
  EXPECT_TRUE(in_folder[2] == "[skipped: 2 files over 2 MiB: logs/big.bin, logs/big.log]" ||
              in_folder[2] == "[skipped: 2 files over 2 MiB: logs/big.log, logs/big.bin]")
      << in_folder[2];
  // Over the whole project: the first five are named.
  const std::vector<std::string> whole = lines_of(grep({{"pattern", "needle"}}));
  EXPECT_TRUE(whole.back().starts_with("[skipped: 8 files over 2 MiB: ")) << whole.back();
  EXPECT_TRUE(whole.back().ends_with(", …]")) << whole.back();

  EXPECT_EQ(
      grep({{"pattern", "needle"}, {"path", "logs/big.log"}}),
      "logs/big.log:1: needle first\nlogs/big.log:" + std::to_string(lines) + ": last needle\n[2 eşleşme, 1 dosya]\n");
  EXPECT_EQ(grep({{"pattern", "of the log$"}, {"path", "logs/big.log"}, {"maxResults", 2}}),
            "logs/big.log:2: line 2 of the log\nlogs/big.log:3: line 3 of the log\n"
            "[2 eşleşme, 1 dosya; sınıra ulaşıldı, aramayı daraltın]\n");
  EXPECT_EQ(grep({{"pattern", "needle"}, {"path", "logs/big.bin"}}),
            "Eşleşme yok.\n[\"logs/big.bin\" aranmadı: ikili bir dosya]\n");
}

// A file over the size bound, asked for on its own path, whose read fails
// partway answers what its searched part held and that it was searched only
// in part; one whose first read fails is refused as a small one is.
TEST_F(GrepCommand, AFileWhoseReadFailsPartwayIsSaidToBeSearchedInPart) {
  std::string log = "needle first\n";
  while (log.size() < 3'000'000) log += "a line of the log\n";
  log += "last needle\n";
  put("logs/big.log", log);
  put("logs/small.log", "needle\n");
  const std::string failed = "Okunamadı: " + tool_os_error_text(EIO);
  {
    test::FailingReads fail("big.log", EIO, 1);
    EXPECT_EQ(grep({{"pattern", "needle"}, {"path", "logs/big.log"}}),
              "logs/big.log:1: needle first\n[1 eşleşme, 1 dosya]\n[\"logs/big.log\" yalnızca bir kısmı arandı: " +
                  failed + "]\n");
    EXPECT_EQ(fail.failed(), 1);
  }
  for (const std::string name : {"big.log", "small.log"}) {
    SCOPED_TRACE(name);
    test::FailingReads fail(name, EIO, 0);
    EXPECT_EQ(err("tool_grep", {{"pattern", "needle"}, {"path", "logs/" + name}}), failed);
    EXPECT_EQ(fail.failed(), 1);
  }
}

// A FIFO asked for on its own path is not read, and the answer says so.
TEST_F(GrepCommand, AFifoOnItsOwnPathIsNamedNotSearched) {
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(grep({{"pattern", "needle"}, {"path", "pipe"}}), "Eşleşme yok.\n[\"pipe\" aranmadı: bir FIFO]\n");
}

// A line longer than a piece, searched on the file's own path, is one line:
// the lines after it keep their numbers.
TEST_F(GrepCommand, ALineLongerThanAPieceKeepsTheNumbersAfterIt) {
  put("long.log", std::string(max_grep_file_bytes + grep_piece_bytes, 'a') + "\nneedle two\nneedle three\n");
  EXPECT_EQ(grep({{"pattern", "needle"}, {"path", "long.log"}}),
            "long.log:2: needle two\nlong.log:3: needle three\n[2 eşleşme, 1 dosya]\n");
}

// A tree of more files than a search visits: grep and glob stop at the bound
// and say so; so do they at the bound in bytes, in time, and when the turn is
// stopped.
TEST_F(GrepCommand, SearchesStopAtTheirBoundsAndSaySo) {
  constexpr int folders = 101;
  constexpr int per_folder = 1'000;  // with the folders, just past the bound
  static_assert(folders * (per_folder + 1) > max_search_entries);
  for (int f = 0; f < folders; ++f) {
    const fs::path folder = file("tree/" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < per_folder; ++i) test::write_file(folder / (std::to_string(i) + ".txt"), "");
  }
  put("tree/0/hit.txt", "needle\n");
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const SearchBounds unhurried{max_search_entries, max_search_bytes, std::chrono::hours(24), nullptr};
  const std::string entries_cut =
      "[arama yarıda kesildi: bakılan dosya ve klasör sınırına (100000) ulaşıldı; sonuç eksik olabilir, aramayı "
      "daraltın]\n";
  const auto found =
      grep_files(*project, GrepArgs{"absent", std::nullopt, std::nullopt, false, std::nullopt, unhurried});
  EXPECT_EQ(found, "Eşleşme yok.\n" + entries_cut);
  const auto globbed = glob_tool(*project, "**/absent", "", unhurried);
  EXPECT_EQ(globbed, "Eşleşen dosya yok.\n" + entries_cut);

  fs::remove_all(file("tree"));
  put("a/1.txt", "needle one\n");
  put("a/2.txt", "needle two\n");
  SearchBounds bytes = unhurried;
  bytes.bytes = 5;
  const auto by_bytes =
      grep_files(*project, GrepArgs{"needle", std::nullopt, std::nullopt, false, std::nullopt, bytes});
  ASSERT_TRUE(by_bytes);
  EXPECT_TRUE(
      by_bytes->ends_with("[arama yarıda kesildi: okunan bayt sınırına (5 bayt) ulaşıldı; sonuç eksik olabilir, "
                          "aramayı daraltın]\n"))
      << *by_bytes;
  SearchBounds no_time = unhurried;
  no_time.time = std::chrono::seconds(0);
  EXPECT_EQ(grep_files(*project, GrepArgs{"needle", std::nullopt, std::nullopt, false, std::nullopt, no_time}),
            "Eşleşme yok.\n[arama yarıda kesildi: süre sınırına (0 sn) ulaşıldı; sonuç eksik olabilir, aramayı "
            "daraltın]\n");
}

// A file that gives its text a byte per read is read only while the
// search's bounds hold: the turn's stop, come after its first read, ends the
// read there, and the answer says the search was cut (not that the file
// holds no match or could not be read), whether the file was met in a
// folder or asked for on its own path.
TEST_F(GrepCommand, AStopEndsTheReadOfAFileThatTrickles) {
  put("slow/trickle.txt", std::string(64, 'a') + "\nneedle\n");
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  for (const char* path : {"slow", "slow/trickle.txt"}) {
    SCOPED_TRACE(path);
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const SearchBounds bounds{max_search_entries, max_search_bytes, std::chrono::hours(24), stop};
    test::TricklingReads trickle("trickle.txt", [&] { stop->store(true); });
    EXPECT_EQ(grep_files(*project, GrepArgs{"needle", path, std::nullopt, false, std::nullopt, bounds}),
              "Eşleşme yok.\n[arama yarıda kesildi: tur durduruldu; sonuç eksik olabilir, aramayı daraltın]\n");
    EXPECT_EQ(trickle.reads(), 1);
  }
}

// An ignore file that gives its text a byte per read is read only while the
// search's bounds hold: the turn's stop, come after its first read, ends the
// read and the walk there, and the glob's answer says it was cut (not that
// the folder could not be read), whether the folder holding it is entered,
// searched itself, or one above the folder searched.
TEST_F(GrepCommand, AStopEndsTheReadOfAnIgnoreFileThatTrickles) {
  put("slow/.gitignore", std::string(64, '#') + "\n*.log\n");
  put("slow/deeper/hit.txt", "");
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  for (const char* path : {"", "slow", "slow/deeper"}) {
    SCOPED_TRACE(path);
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const SearchBounds bounds{max_search_entries, max_search_bytes, std::chrono::hours(24), stop};
    test::TricklingReads trickle(".gitignore", [&] { stop->store(true); });
    EXPECT_EQ(glob_tool(*project, "**/*.txt", path, bounds),
              "Eşleşen dosya yok.\n[arama yarıda kesildi: tur durduruldu; sonuç eksik olabilir, aramayı "
              "daraltın]\n");
    EXPECT_EQ(trickle.reads(), 1);
  }
}

// The names a search reads from folders count towards its bound, those the
// ignore files leave out too: a folder of more names than the bound is not
// listed whole, whatever few of them the search goes on to look at.
TEST_F(GrepCommand, AFolderOfMoreNamesThanTheBoundIsNotReadWhole) {
  put("flat/.gitignore", "*.log\n");
  for (int i = 0; i < 40; ++i) put("flat/" + std::to_string(i) + ".log", "");
  put("flat/hit.txt", "needle\n");
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const SearchBounds ten{10, max_search_bytes, std::chrono::hours(24), nullptr};
  const std::string cut =
      "[arama yarıda kesildi: bakılan dosya ve klasör sınırına (10) ulaşıldı; sonuç eksik olabilir, aramayı "
      "daraltın]\n";
  const auto found = grep_files(*project, GrepArgs{"needle", std::nullopt, std::nullopt, false, std::nullopt, ten});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->ends_with(cut)) << *found;
  const auto globbed = glob_tool(*project, "**/*.txt", "", ten);
  ASSERT_TRUE(globbed);
  EXPECT_TRUE(globbed->ends_with(cut)) << *globbed;
}

// A folder of just as many entries as the bound is searched whole, without
// a note; one entry more is not.
TEST_F(GrepCommand, AFolderOfAsManyEntriesAsTheBoundIsSearchedWholeWithoutANote) {
  for (int i = 0; i < 9; ++i) put("even/" + std::to_string(i) + ".txt", "");
  put("even/hit.txt", "needle\n");
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const SearchBounds ten{10, max_search_bytes, std::chrono::hours(24), nullptr};
  const auto found = grep_files(*project, GrepArgs{"needle", "even", std::nullopt, false, std::nullopt, ten});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "even/hit.txt:1: needle\n[1 eşleşme, 1 dosya]\n") << *found;
  const auto globbed = glob_tool(*project, "hit.txt", "even", ten);
  ASSERT_TRUE(globbed);
  EXPECT_EQ(*globbed, "even/hit.txt\n") << *globbed;
  put("even/more.txt", "");
  const auto past = glob_tool(*project, "hit.txt", "even", ten);
  ASSERT_TRUE(past);
  EXPECT_NE(past->find("sınırına (10) ulaşıldı"), std::string::npos) << *past;
}

// What the walk could not read (here a folder closed by its mode) is no entry
// of the folder: one of as many names as the bound, that folder among them,
// is searched whole, with only the note that names the closed folder.
TEST_F(GlobCommand, WhatTheWalkCannotReadIsNoEntry) {
  for (int i = 0; i < 8; ++i) put("even/" + std::to_string(i) + ".txt", "");
  put("even/shut/hidden.txt", "needle\n");
  put("even/hit.txt", "needle\n");
  fs::permissions(file("even/shut"), fs::perms::none);
  same_times();
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const SearchBounds ten{10, max_search_bytes, std::chrono::hours(24), nullptr};
  test::PermissionsCount drop;
  ASSERT_TRUE(drop.active());
  const std::string shut = "[1 klasör açılamadığından aranmadı: even/shut]\n";
  const auto globbed = glob_tool(*project, "*.txt", "even", ten);
  ASSERT_TRUE(globbed);
  EXPECT_EQ(*globbed,
            "even/0.txt\neven/1.txt\neven/2.txt\neven/3.txt\neven/4.txt\neven/5.txt\neven/6.txt\neven/7.txt\n"
            "even/hit.txt\n" +
                shut);
  const auto found = grep_files(*project, GrepArgs{"needle", "even", std::nullopt, false, std::nullopt, ten});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "even/hit.txt:1: needle\n[1 eşleşme, 1 dosya]\n" + shut);
}

// A folder whose ignore file is there but cannot be read (too large, refused,
// not a regular file) is not searched at all, so what the file would have
// left out is never shown; the answer names the folder. Folders beside it
// are searched as ever.
TEST_F(GrepCommand, AFolderWhoseIgnoreFileCannotBeReadIsNotSearchedButNamed) {
  put("big/.gitignore", "secret.env\n" + std::string(5 * 1024 * 1024, '#'));
  put("shut/.gitignore", "secret.env\n");
  put("fine/.gitignore", "secret.env\n");
  for (const char* folder : {"big", "shut", "fine"}) {
    put(std::string(folder) + "/secret.env", "TOKEN=hello\n");
    put(std::string(folder) + "/deeper/secret.env", "TOKEN=hello\n");
  }
  put("fine/kept.txt", "TOKEN=kept\n");
  fs::permissions(file("shut/.gitignore"), fs::perms::none);
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const auto grep = [&](std::string path) {
    return grep_files(*project, GrepArgs{"TOKEN", std::move(path)}).value_or("refused");
  };
  const auto glob = [&](std::string_view path) { return glob_tool(*project, "**/*.env", path).value_or("refused"); };
  const auto unread = [](const std::string& folders) {
    return "[" + std::to_string(std::count(folders.begin(), folders.end(), ',') + 1) +
           " klasör, yok sayma dosyası okunamadığından aranmadı: " + folders + "]\n";
  };
  test::PermissionsCount drop;
  ASSERT_TRUE(drop.active());
  const std::string grepped = grep("");
  EXPECT_EQ(grepped.find("hello"), std::string::npos) << grepped;
  EXPECT_NE(grepped.find("fine/kept.txt:1: TOKEN=kept\n[1 eşleşme, 1 dosya]\n"), std::string::npos) << grepped;
  EXPECT_TRUE(grepped.ends_with(unread("big, shut")) || grepped.ends_with(unread("shut, big"))) << grepped;
  const std::string globbed = glob("");
  EXPECT_TRUE(globbed == "Eşleşen dosya yok.\n" + unread("big, shut") ||
              globbed == "Eşleşen dosya yok.\n" + unread("shut, big"))
      << globbed;
  // The folder searched is itself the one, whether its file is too large or
  // refused.
  EXPECT_EQ(grep("big"), "Eşleşme yok.\n" + unread("big"));
  EXPECT_EQ(glob("shut"), "Eşleşen dosya yok.\n" + unread("shut"));
  // So is a folder below it: it lies in a folder not searched.
  EXPECT_EQ(grep("shut/deeper"), "Eşleşme yok.\n" + unread("shut/deeper"));
  EXPECT_EQ(glob("big/deeper"), "Eşleşen dosya yok.\n" + unread("big/deeper"));
}

// A search of a folder below the root keeps the ignore files of the folders
// above it, each applied from its own folder as in a search of the root: a
// file that search leaves out is left out of a search of any folder that
// holds it. A folder asked for by its path is searched even where the rules
// leave it out, and the rules still apply inside it.
TEST_F(GlobCommand, ASearchBelowTheRootKeepsTheIgnoreFilesAboveIt) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> rules;  // ignore files below the root, their text
    std::string path;                                        // the folder searched
    std::string file;                                        // below the root
    bool shown;
  };
  const Case cases[] = {
      {{{".gitignore", "sub/secret.txt\n"}}, "sub", "sub/secret.txt", false},
      {{{".gitignore", "/sub/secret.txt\n"}}, "sub", "sub/secret.txt", false},
      {{{".gitignore", "secret.txt\n"}}, "sub", "sub/secret.txt", false},
      {{{".gitignore", "*.env\n"}}, "sub", "sub/deep/a.env", false},
      {{{".gitignore", "deep/\n"}}, "sub", "sub/deep/a.txt", false},
      {{{".gitignore", "sub/deep/\n"}}, "sub", "sub/deep/a.txt", false},
      {{{".gitignore", "/secret.txt\n"}}, "sub", "sub/secret.txt", true},
      {{{".ignore", "secret.txt\n"}}, "sub", "sub/secret.txt", false},
      {{{".gitignore", "secret.txt\n"}, {".ignore", "!secret.txt\n"}}, "sub", "sub/secret.txt", true},
      {{{".git/info/exclude", "secret.txt\n"}}, "sub/deep", "sub/deep/secret.txt", false},
      {{{"a/.gitignore", "b/secret.txt\n"}}, "a/b", "a/b/secret.txt", false},
      {{{"a/.gitignore", "secret.txt\n"}}, "a/b/c", "a/b/c/secret.txt", false},
      {{{"a/.gitignore", "/secret.txt\n"}}, "a/b", "a/b/secret.txt", true},
      {{{"a/.git/info/exclude", "secret.txt\n"}}, "a/b", "a/b/secret.txt", false},
      {{{".gitignore", "!keep.env\n"}, {"a/.gitignore", "*.env\n"}}, "a/b", "a/b/keep.env", false},
      {{{".gitignore", "*.env\n"}, {"a/.gitignore", "!keep.env\n"}}, "a/b", "a/b/keep.env", true},
      // The folder asked for, left out itself.
      {{{".gitignore", "sub/\n"}}, "sub", "sub/a.txt", true},
      {{{".gitignore", "a/\n"}}, "a/b", "a/b/a.txt", true},
      {{{".gitignore", "sub/\n*.env\n"}}, "sub", "sub/a.env", false},
      {{{".gitignore", "sub/**\n"}}, "sub", "sub/a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules.back().second + " in " + c.rules.back().first + ", " + c.file);
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    for (const auto& [name, text] : c.rules) put(name, text);
    put(c.file, "needle\n");
    const std::string below_path = c.file.substr(c.path.size() + 1);
    EXPECT_EQ(glob(below_path, c.path), c.shown ? c.file + "\n" : "Eşleşen dosya yok.");
    EXPECT_EQ(ok("tool_grep", {{"pattern", "needle"}, {"path", c.path}}).get<std::string>(),
              c.shown ? c.file + ":1: needle\n[1 eşleşme, 1 dosya]\n" : "Eşleşme yok.");
    // What is left out is what a search of the root leaves out.
    if (!c.shown) {
      EXPECT_EQ(glob(c.file), "Eşleşen dosya yok.");
    }
  }
}

// A folder a search cannot open (closed by its mode to the user searching)
// is named in the answer, as the files it skipped are, whether it lies below
// the folder searched or is that folder itself.
TEST_F(GlobCommand, AFolderThatDoesNotOpenIsNamed) {
  put("open/hit.txt", "needle\n");
  put("open/closed/hidden.txt", "needle\n");
  for (int i = 0; i < 6; ++i) put("many/" + std::to_string(i) + "/hidden.txt", "needle\n");
  fs::permissions(file("open/closed"), fs::perms::none);
  for (int i = 0; i < 6; ++i) fs::permissions(file("many/" + std::to_string(i)), fs::perms::none);
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const auto grep = [&](std::string path) {
    return grep_files(*project, GrepArgs{"needle", std::move(path)}).value_or("refused");
  };
  const auto glob = [&](std::string_view path) { return glob_tool(*project, "**/*.txt", path).value_or("refused"); };
  const std::string closed = "[1 klasör açılamadığından aranmadı: open/closed]\n";
  test::PermissionsCount drop;
  ASSERT_TRUE(drop.active());
  EXPECT_EQ(grep("open"), "open/hit.txt:1: needle\n[1 eşleşme, 1 dosya]\n" + closed);
  EXPECT_EQ(glob("open"), "open/hit.txt\n" + closed);
  EXPECT_EQ(grep("open/closed"), "Eşleşme yok.\n" + closed);
  EXPECT_EQ(glob("open/closed"), "Eşleşen dosya yok.\n" + closed);
  // Past the first few, the rest are counted.
  for (const std::string& answer : {grep("many"), glob("many")}) {
    EXPECT_NE(answer.find("\n[6 klasör açılamadığından aranmadı: many/"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(", …]\n")) << answer;
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '/'), 5) << answer;
  }
  // However deep the folder, the note keeps only the end of its path.
  std::string chain = "deep";
  for (int i = 0; i < 15; ++i) chain += "/" + std::string(1, static_cast<char>('a' + i)) + std::string(249, 'x');
  fs::create_directories(file(chain));
  fs::permissions(file(chain), fs::perms::none);
  const std::string named = "…" + chain.substr(chain.size() - max_named_path_bytes);
  EXPECT_EQ(grep("deep"), "Eşleşme yok.\n[1 klasör açılamadığından aranmadı: " + named + "]\n");
  EXPECT_EQ(glob("deep"), "Eşleşen dosya yok.\n[1 klasör açılamadığından aranmadı: " + named + "]\n");
  // The path is cut before it is written out: no escape is cut in two.
  const std::string odd = "esc/" + std::string(200, '\x01') + "/" + std::string(100, '\x01') + "z";
  put(odd + "/hidden.txt", "needle\n");
  fs::permissions(file(odd), fs::perms::none);
  std::string written = "…";
  for (int i = 0; i < 138; ++i) written += "\\x01";
  written += "/";
  for (int i = 0; i < 100; ++i) written += "\\x01";
  EXPECT_EQ(grep("esc"), "Eşleşme yok.\n[1 klasör açılamadığından aranmadı: " + written + "z]\n");
}

// A file grep cannot open (closed by its mode to the user searching) is not
// taken as holding no match: the answer names it, as it names the folders it
// could not open, and a grep of that one file is refused as reading it is.
TEST_F(GrepCommand, AFileThatDoesNotOpenIsNamed) {
  put("open/hit.txt", "needle\n");
  put("open/shut.txt", "needle\n");
  for (int i = 0; i < 6; ++i) put("many/" + std::to_string(i) + ".txt", "needle\n");
  fs::permissions(file("open/shut.txt"), fs::perms::none);
  for (int i = 0; i < 6; ++i) fs::permissions(file("many/" + std::to_string(i) + ".txt"), fs::perms::none);
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  const auto grep = [&](std::string path) { return grep_files(*project, GrepArgs{"needle", std::move(path)}); };
  test::PermissionsCount drop;
  ASSERT_TRUE(drop.active());
  EXPECT_EQ(grep("open").value_or("refused"),
            "open/hit.txt:1: needle\n[1 eşleşme, 1 dosya]\n[1 dosya açılamadığından aranmadı: open/shut.txt]\n");
  const std::string many = grep("many").value_or("refused");
  EXPECT_TRUE(many.starts_with("Eşleşme yok.\n[6 dosya açılamadığından aranmadı: many/")) << many;
  EXPECT_TRUE(many.ends_with(", …]\n")) << many;
  EXPECT_EQ(std::count(many.begin(), many.end(), '/'), 5) << many;
  // A file the include pattern leaves out is not tried, nor named.
  EXPECT_EQ(grep_files(*project, GrepArgs{"needle", "open", "hit.*"}).value_or("refused"),
            "open/hit.txt:1: needle\n[1 eşleşme, 1 dosya]\n");
  const auto alone = grep("open/shut.txt");
  const auto read = read_file_tool(*project, "open/shut.txt", std::nullopt, std::nullopt);
  ASSERT_FALSE(read);
  ASSERT_FALSE(alone) << *alone;
  EXPECT_EQ(alone.error(), read.error());
  EXPECT_TRUE(alone.error().starts_with("Okunamadı: ")) << alone.error();
}

// The turn's stop (tool_kill_command under the call's id) ends a search
// under way, or about to start: it answers what it found, saying it was
// stopped.
TEST_F(GrepCommand, ATurnsStopEndsItsSearch) {
  put("held-by-test/1.txt", "needle\n");
  put("held-by-test/2.txt", "needle\n");
  const std::string stopped =
      "Eşleşme yok.\n[arama yarıda kesildi: tur durduruldu; sonuç eksik olabilir, aramayı daraltın]\n";
  {
    std::optional<test::HeldOpens> held(std::in_place, "held-by-test");
    const auto id = app_.send("tool_grep", {{"project", key_}, {"pattern", "needle"}, {"id", "call-1"}});
    while (held->waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ok("tool_kill_command", {{"id", "call-1"}});
    held.reset();
    EXPECT_EQ(test::ok_value(app_.wait(id)), stopped);
  }
  ok("tool_kill_command", {{"id", "call-2"}});
  EXPECT_EQ(ok("tool_glob", {{"pattern", "**/*.txt"}, {"id", "call-2"}}),
            "Eşleşen dosya yok.\n[arama yarıda kesildi: tur durduruldu; sonuç eksik olabilir, aramayı daraltın]\n");
  // Another search under the same id, ended meanwhile, leaves the stop for
  // the id reaching the one still running.
  {
    put("other/1.txt", "other\n");
    std::optional<test::HeldOpens> held(std::in_place, "held-by-test");
    const auto id = app_.send("tool_grep", {{"project", key_}, {"pattern", "needle"}, {"id", "call-3"}});
    while (held->waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ok("tool_glob", {{"pattern", "*.txt"}, {"path", "other"}, {"id", "call-3"}}), "other/1.txt\n");
    ok("tool_kill_command", {{"id", "call-3"}});
    held.reset();
    EXPECT_EQ(test::ok_value(app_.wait(id)), stopped);
  }
  // Its id is free again: the next search under it runs whole.
  EXPECT_EQ(lines_of(ok("tool_grep", {{"pattern", "needle"}, {"id", "call-1"}})).size(), 3u);
  EXPECT_EQ(lines_of(ok("tool_grep", {{"pattern", "needle"}, {"id", "call-3"}})).size(), 3u);
}

}  // namespace
}  // namespace vexlo
