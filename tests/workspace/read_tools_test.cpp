/*
 * Checks the read-only workspace tools. `numbered_window` turns file text into tab-separated
 * numbered lines within offset, limit, per-line and total-byte bounds, and `size_text` formats
 * byte counts. The `tool_read_file` and `tool_list_dir` commands are run through the `ToolTest`
 * fixture, and `list_dir_tool` is also called directly with a small budget of names to read.
 * Fixture tests write files with `put`, then compare the whole answer of `ok` or the refusal text
 * of `err`. Some tests need real FIFOs, sockets, device nodes and folder modes, and require
 * `PermissionsCount` to be active before a closed folder behaves as closed.
 */
#include "workspace/read_tools.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "support/permissions_count.h"
#include "tool_fixture.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using test::ToolTest;

// Builds one expected output line: the number right-aligned in six columns, a tab, the text and a
// line feed, so entry("12", "x") is four spaces, "12", a tab and "x". Callers pass numbers of at
// most six digits; wider numbers are written out literally in the expected text.
std::string entry(std::string_view number, std::string_view text) {
  return std::string(6 - number.size(), ' ') + std::string(number) + "\t" + std::string(text) + "\n";
}

TEST(NumberedWindow, LinesOffsetsAndLimits) {
  using O = std::optional<std::uint64_t>;
  // `ok` says whether `numbered_window` should return a value, and `answer` holds either that
  // window or the expected error text.
  struct Case {
    std::string text;
    O offset;
    O limit;
    std::string answer;
    bool ok = true;
  };
  // The note added when a window stops before the last of three lines; it names the offset that
  // continues the read.
  const std::string more3 = "[3 satırdan 1-2 gösterildi; devamı için offset=3 kullanın]\n";
  const Case cases[] = {
      {"", {}, {}, "(boş dosya)"},
      {"", 5, {}, "(boş dosya)"},
      {"a\nb\nc", {}, 2, entry("1", "a") + entry("2", "b") + more3},
      {"a\nb\nc\n", {}, 2, entry("1", "a") + entry("2", "b") + more3},
      {"a\nb\nc\n", 3, {}, entry("3", "c")},
      {"a\nb\nc\n", 0, 0, entry("1", "a") + "[3 satırdan 1-1 gösterildi; devamı için offset=2 kullanın]\n"},
      {"a\nb\nc\n", 2, {}, entry("2", "b") + entry("3", "c")},
      {"a\nb\nc\n", 4, {}, "offset (4) dosyanın satır sayısından (3) büyük.", false},
      {"\n", {}, {}, entry("1", "")},
      {"\n", 2, {}, "offset (2) dosyanın satır sayısından (1) büyük.", false},
      {"a\r\nb\r\n", {}, {}, entry("1", "a") + entry("2", "b")},
      {"a\r\r\n", {}, {}, entry("1", "a\r")},
      {"a\rb\n", {}, {}, entry("1", "a\rb")},
      {"x\n\ny", {}, {}, entry("1", "x") + entry("2", "") + entry("3", "y")},
  };
  for (const Case& c : cases) {
    auto r = numbered_window(c.text, c.offset, c.limit);
    ASSERT_EQ(r.has_value(), c.ok) << testing::PrintToString(c.text);
    // The ASSERT above guarantees that the alternative read here is the one the expected answer
    // describes.
    EXPECT_EQ(c.ok ? *r : r.error(), c.answer) << testing::PrintToString(c.text);
  }
}

TEST(NumberedWindow, LimitIsCappedAt10000Lines) {
  std::string text;
  // 12,000 lines, more than both the cap and the default limit.
  for (int i = 0; i < 12'000; ++i) text += "l\n";
  // A limit of 50,000 is asked for, yet no line past 10,000 is written.
  const std::string r = numbered_window(text, std::nullopt, 50'000).value();
  EXPECT_NE(r.find(entry("10000", "l")), std::string::npos);
  EXPECT_EQ(r.find(entry("10001", "l")), std::string::npos);
  // The note counts every line of the file and points to the first line not shown.
  EXPECT_TRUE(r.ends_with("[12000 satırdan 1-10000 gösterildi; devamı için offset=10001 kullanın]\n"));
  // Absent limit: 2,000 lines.
  const std::string d = numbered_window(text, std::nullopt, std::nullopt).value();
  EXPECT_TRUE(
      d.ends_with(entry("2000", "l") + "[12000 satırdan 1-2000 gösterildi; devamı için offset=2001 kullanın]\n"));
}

// The per-line cap counts characters, not bytes. 2,000 ASCII bytes stay whole, while 2,001
// two-byte characters (4,002 bytes) are cut to 2,000 characters (4,000 bytes) plus the marker, so
// no UTF-8 sequence is split.
TEST(NumberedWindow, LongLinesAreCutByCharacters) {
  const std::string exact(2000, 'x');
  EXPECT_EQ(numbered_window(exact, {}, {}).value(), entry("1", exact));
  std::string wide;
  for (int i = 0; i < 2001; ++i) wide += "ş";
  std::string kept;
  for (int i = 0; i < 2000; ++i) kept += "ş";
  EXPECT_EQ(numbered_window(wide + "\n", {}, {}).value(), entry("1", kept + " …[satır kısaltıldı]"));
}

TEST(NumberedWindow, NumbersWiderThanSixDigitsAreWrittenInFull) {
  std::string text(1'234'566, '\n');
  text += "z";
  EXPECT_EQ(numbered_window(text, 1'234'567, {}).value(), "1234567\tz\n");
  EXPECT_EQ(numbered_window("a\nb\nc\nd\ne\nf\ng\n", 7, {}).value(), "     7\tg\n");
}

TEST(NumberedWindow, AnswerStopsAt100000Bytes) {
  // Each entry is 6 + 1 + 92 + 1 = 100 bytes; 1,000 entries fill the answer exactly.
  const std::string line(92, 'y');
  std::string exactly;
  for (int i = 0; i < 1000; ++i) exactly += line + "\n";
  // Exactly 100,000 bytes of entries fit with no note, which is checked by the absence of '['.
  const std::string full = numbered_window(exactly, {}, {}).value();
  EXPECT_EQ(full.size(), 100'000u);
  EXPECT_EQ(full.find('['), std::string::npos);

  // One more full entry and a short tail: output stops after 1,000 entries. The note is appended
  // past the 100,000-byte body and counts the lines written.
  const std::string over = exactly + line + "\n" + "tail\n";
  const std::string cut = numbered_window(over, {}, {}).value();
  EXPECT_EQ(cut.size(),
            100'000u + std::string("[çıktı sınırı: 1000 satırdan sonra kesildi; offset/limit kullanın]\n").size());
  EXPECT_TRUE(
      cut.ends_with(entry("1000", line) + "[çıktı sınırı: 1000 satırdan sonra kesildi; offset/limit kullanın]\n"));
}

// Below 1,024 bytes are shown whole. KB runs up to 1,048,575, which shows as "1024.0 KB" rather
// than moving to MB. MB is the largest unit, so 2^40 shows as "1048576.0 MB". Rounding to one
// decimal goes half to even: 1280/1024 = 1.25 gives 1.2, 1792/1024 = 1.75 gives 1.8, 1996/1024 ≈
// 1.949 gives 1.9, and 1997/1024 ≈ 1.950 gives 2.0.
TEST(SizeText, UnitsAndRoundingHalfToEven) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},
      {1536, "1.5 KB"},
      {1792, "1.8 KB"},
      {1996, "1.9 KB"},
      {1997, "2.0 KB"},
      {1'048'575, "1024.0 KB"},
      {1'048'576, "1.0 MB"},
      {1'310'720, "1.2 MB"},
      {1'363'149, "1.3 MB"},
      {1ull << 40, "1048576.0 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

using ReadFileCommand = ToolTest;

TEST_F(ReadFileCommand, AnswersTheNumberedWindow) {
  put("src/a.txt", "one\ntwo\nthree\n");
  EXPECT_EQ(ok("tool_read_file", {{"path", "src/a.txt"}, {"offset", 2}, {"limit", 1}}),
            entry("2", "two") + "[3 satırdan 2-2 gösterildi; devamı için offset=3 kullanın]\n");
  // A backslash separator is accepted, and a JSON null offset or limit counts as absent.
  EXPECT_EQ(ok("tool_read_file", {{"path", "src\\a.txt"}, {"offset", nullptr}, {"limit", nullptr}}),
            entry("1", "one") + entry("2", "two") + entry("3", "three"));
  put("empty", "");
  // An empty file answers its placeholder even when the offset is past its end.
  EXPECT_EQ(ok("tool_read_file", {{"path", "empty"}, {"offset", 9}}), "(boş dosya)");
}

TEST_F(ReadFileCommand, Refusals) {
  put("a.txt", "x");
  fs::create_directories(file("dir"));
  // `app_.call` bypasses the fixture's project key, so argument decoding refuses the missing key
  // before the path is looked at.
  EXPECT_EQ(test::err_value(app_.call("tool_read_file", {{"path", "a.txt"}})),
            "invalid args `project` for command `tool_read_file`: missing required key project");
  // A well-formed key that names no open folder of this session.
  EXPECT_EQ(test::err_value(app_.call("tool_read_file", {{"project", "p0000000000000000"}, {"path", "a.txt"}})),
            "Bu oturumun proje klasörü açık değil.");
  // Negative and fractional values are refused by the u64 decoding, before any file is opened.
  EXPECT_EQ(err("tool_read_file", {{"path", "a.txt"}, {"offset", -1}}),
            "invalid args `offset` for command `tool_read_file`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(err("tool_read_file", {{"path", "a.txt"}, {"limit", 1.5}}),
            "invalid args `limit` for command `tool_read_file`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(err("tool_read_file", {{"path", "dir"}}), "Bu bir dosya değil.");
  EXPECT_EQ(err("tool_read_file", {{"path", "nope.txt"}}), "Bulunamadı: nope.txt");
  EXPECT_EQ(err("tool_read_file", {{"path", "../x"}}),
            "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"../x\".");
  // Offset 2 on a one-line file is refused with both numbers in the message.
  EXPECT_EQ(err("tool_read_file", {{"path", "a.txt"}, {"offset", 2}}),
            "offset (2) dosyanın satır sayısından (1) büyük.");
}

using ListDirCommand = ToolTest;

// Folders come first, then everything else, each group ordered by its lower-cased line. The
// folders' "/" takes part in the order, so "src-old/" precedes "src/" because '-' sorts before
// '/'. The folder symlink is not followed: it is listed among the files with a link marker.
TEST_F(ListDirCommand, FoldersFirstEachGroupSortedByLowerCaseLine) {
  for (const char* d : {"c", "B", "a", "src", "src-old"}) fs::create_directories(file(d));
  put("Zeta.md", std::string(1023, 'z'));
  put("alpha.txt", std::string(1024, 'a'));
  put("Ia.txt", std::string(1536, 'i'));  // lower-cased by the root locale: "ia.txt", never "ıa.txt"
  put("ja.txt", std::string(1'048'576, 'j'));
  fs::create_directory_symlink(file("a"), file("linkdir"));
  const std::string expected =
      "./ (10 öğe)\n"
      "a/\n"
      "B/\n"
      "c/\n"
      "src-old/\n"
      "src/\n"
      "alpha.txt  (1.0 KB)\n"
      "Ia.txt  (1.5 KB)\n"
      "ja.txt  (1.0 MB)\n"
      "linkdir  (bağlantı)\n"
      "Zeta.md  (1023 B)\n";
  // No path, a null path and "." all list the root under the header "./".
  EXPECT_EQ(ok("tool_list_dir"), expected);
  EXPECT_EQ(ok("tool_list_dir", {{"path", nullptr}}), expected);
  EXPECT_EQ(ok("tool_list_dir", {{"path", "."}}), expected);
}

TEST_F(ListDirCommand, EmptyFolderSubfolderHeaderAndRefusals) {
  fs::create_directories(file("src/empty"));
  put("src/x.ts", "1");
  // An empty folder gets a zero count in its header and a placeholder line, and the header of a
  // subfolder carries its own path.
  EXPECT_EQ(ok("tool_list_dir", {{"path", "src/empty"}}), "src/empty/ (0 öğe)\n(boş klasör)\n");
  EXPECT_EQ(ok("tool_list_dir", {{"path", "src"}}), "src/ (2 öğe)\nempty/\nx.ts  (1 B)\n");
  EXPECT_EQ(err("tool_list_dir", {{"path", "src/x.ts"}}), "Bu bir klasör değil.");
  EXPECT_EQ(err("tool_list_dir", {{"path", "nope"}}), "Bulunamadı: nope");
}

// A FIFO, a socket and a device are listed as what they are, never as an
// empty file.
TEST_F(ListDirCommand, SpecialFilesAreSaidToBeWhatTheyAre) {
  fs::create_directories(file("s"));
  ASSERT_EQ(::mkfifo(file("s/pipe").c_str(), 0600), 0);
  // Binding a Unix socket to a path creates the socket node, which stays after the descriptor is
  // closed.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = file("s/sock").string();
  // `address` is zero-initialised, so a path shorter than `sun_path` keeps its terminating NUL.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  put("s/empty", "");
  std::string expected = "s/ (3 öğe)\nempty  (0 B)\npipe  (FIFO)\nsock  (soket)\n";
  // Making a character device usually needs privilege; when `mknod` fails, the expectation stays
  // at three entries.
  if (::mknod(file("s/null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    expected = "s/ (4 öğe)\nempty  (0 B)\nnull  (karakter aygıtı)\npipe  (FIFO)\nsock  (soket)\n";
  }
  EXPECT_EQ(ok("tool_list_dir", {{"path", "s"}}), expected);
}

// A name longer than the file system allows is refused in Turkish words.
TEST_F(ReadFileCommand, ANameTooLongIsRefusedInTurkish) {
  // A write of a 300-character name fails in the OS, and the refusal keeps the OS error number
  // after the localised text.
  EXPECT_EQ(err("tool_write_file", {{"path", std::string(300, 'a')}, {"content", "x"}}),
            "Yazılamadı: Dosya adı çok uzun (os error 36)");
}

TEST_F(ListDirCommand, At500EntriesTheRestIsCounted) {
  fs::create_directories(file("many"));
  // Names f1000 to f1500 sort lexically in numeric order, so the first and last shown are known.
  for (int i = 0; i < 501; ++i) put("many/f" + std::to_string(1000 + i), "");
  const std::string r = ok("tool_list_dir", {{"path", "many"}});
  EXPECT_TRUE(r.starts_with("many/ (501 öğe)\nf1000  (0 B)\n"));
  EXPECT_TRUE(r.ends_with("f1499  (0 B)\n[1 öğe daha gösterilmedi]\n"));
  // 502 line feeds: the header, 500 entries and the note counting the one left out.
  EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 502);

  // With exactly 500 entries, the listing ends on its last entry, with no note.
  fs::remove(file("many/f1500"));
  const std::string exact = ok("tool_list_dir", {{"path", "many"}});
  EXPECT_TRUE(exact.ends_with("f1499  (0 B)\n"));
}

// A folder of more names than a listing reads is listed as far as they
// reach, never read whole, and the answer says it holds more; one of as
// many names as it reads is listed whole.
TEST_F(ListDirCommand, AFolderOfMoreNamesThanItReadsSaysSo) {
  for (int i = 0; i < 5; ++i) put("five/f" + std::to_string(i), "");
  // Looks up the open project of this fixture's session so that `list_dir_tool` can be called with
  // its own read budget.
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  // A budget of 5 names for a folder of exactly 5 lists it whole, with an exact count.
  EXPECT_EQ(list_dir_tool(*project, "five", 5),
            "five/ (5 öğe)\nf0  (0 B)\nf1  (0 B)\nf2  (0 B)\nf3  (0 B)\nf4  (0 B)\n");
  put("five/f5", "");
  const auto cut = list_dir_tool(*project, "five", 5);
  ASSERT_TRUE(cut);
  // A sixth name makes the header give a lower bound and adds a note that only 5 names were read.
  EXPECT_TRUE(cut->starts_with("five/ (en az 5 öğe)\n")) << *cut;
  EXPECT_TRUE(cut->ends_with("  (0 B)\n[klasörün yalnızca 5 adı okundu; başkaları da var]\n")) << *cut;
  // Seven line feeds: the header, five entries and the note.
  EXPECT_EQ(std::count(cut->begin(), cut->end(), '\n'), 7);
}

// Names read that cannot be looked at since (gone, or in a folder whose mode
// lets its names be read but not looked at) count among the names read: the
// count never falls below the names the note says were read, and the answer
// says how many of them it could not describe.
TEST_F(ListDirCommand, NamesThatCannotBeLookedAtStillCount) {
  for (int i = 0; i < 5; ++i) put("closed/f" + std::to_string(i), "");
  // Mode 0444 lets the folder's names be read but not looked at, since the search bit is missing.
  ASSERT_EQ(::chmod(file("closed").c_str(), 0444), 0);
  const auto project = app_.managed().state->session_project_dir(key_);
  ASSERT_TRUE(project);
  std::string answers;
  {
    // The folder mode only takes effect while this guard is active, so both listings run inside
    // its scope.
    test::PermissionsCount drop;
    ASSERT_TRUE(drop.active());
    answers = list_dir_tool(*project, "closed", 3).value_or("refused") + "|" +
              list_dir_tool(*project, "closed", 10).value_or("refused");
  }
  // With a budget of 3, the count is a lower bound of 3 and all three names are reported as not
  // looked at. With 10, all five names are read, so the count is exact and no read-budget note
  // follows.
  EXPECT_EQ(answers,
            "closed/ (en az 3 öğe)\n[3 öğeye bakılamadı]\n[klasörün yalnızca 3 adı okundu; başkaları da var]\n"
            "|closed/ (5 öğe)\n[5 öğeye bakılamadı]\n");
}

}  // namespace
}  // namespace vexlo
