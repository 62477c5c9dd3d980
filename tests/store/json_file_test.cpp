#include "store/json_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "platform/data_folder_lock.h"
#include "support/frozen.h"
#include "support/held_folder.h"
#include "support/odd_files.h"
#include "support/own_mount_namespace.h"
#include "support/test_env.h"
#include "support/write_steps.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(JsonFile, WritesCompactSortedUtf8) {
  struct Case {
    json value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::parse(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"},
      {json::parse(R"({"Z":1,"a":{"y":[1,2,{"d":0,"c":0}],"x":null}})"),
       R"({"Z":1,"a":{"x":null,"y":[1,2,{"c":0,"d":0}]}})"},
      {json("q\"b\\s/\b\f\n\r\t\x01\x1f"), R"("q\"b\\s/\b\f\n\r\t\u0001\u001f")"},
      {json("çğ €"), "\"çğ €\""},
      {json(nullptr), "null"},
      {json(true), "true"},
      {json::array(), "[]"},
      {json(-12), "-12"},
  };
  TempDir dir;
  PathLocks locks;
  for (const auto& c : cases) {
    const auto path = dir / "doc.json";
    ASSERT_TRUE(write_json_file(locks, path, c.value, 1 << 20));
    EXPECT_EQ(read_file(path), c.text);
    EXPECT_EQ(read_json_file(path), c.value);
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "doc.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JsonFile, CapAllowsExactlyTheCap) {
  TempDir dir;
  PathLocks locks;
  const json value = std::string(8, 'x');  // 10 bytes with the quotes
  const auto path = dir / "sub" / "doc.json";
  EXPECT_EQ(write_json_file(locks, path, value, 9).error(), "Veri çok büyük.");
  EXPECT_FALSE(fs::exists(dir / "sub"));  // nothing touched
  ASSERT_TRUE(write_json_file(locks, path, value, 10));
  EXPECT_EQ(read_file(path), "\"xxxxxxxx\"");
  EXPECT_FALSE(fs::exists(dir / "sub" / "doc.tmp"));
  // Past the cap an existing document stays as it was.
  EXPECT_EQ(write_json_file(locks, path, std::string(9, 'y'), 10).error(), "Veri çok büyük.");
  EXPECT_EQ(read_file(path), "\"xxxxxxxx\"");
}

TEST(JsonFile, TempPathRule) {
  EXPECT_EQ(temp_path_for("/d/settings.json"), fs::path("/d/settings.tmp"));
  EXPECT_EQ(temp_path_for("/d/noext"), fs::path("/d/noext.tmp"));
  EXPECT_EQ(temp_path_for("/d/.hidden"), fs::path("/d/.hidden.tmp"));
  EXPECT_EQ(temp_path_for("/d/dot."), fs::path("/d/dot.tmp"));
}

TEST(JsonFile, FailedRenameLeavesTheTargetAndNoTemp) {
  TempDir dir;
  PathLocks locks;
  // A folder in the target's place makes the rename fail.
  const auto path = dir / "doc.json";
  fs::create_directories(path / "inner");
  auto r = write_json_file(locks, path, json{{"a", 1}}, 100);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Yazılamadı: ")) << r.error();
  EXPECT_TRUE(r.error().ends_with(")")) << r.error();
  EXPECT_TRUE(fs::exists(path / "inner"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "doc.tmp")));
  // Once the obstacle is gone the next write lands.
  fs::remove_all(path);
  ASSERT_TRUE(write_json_file(locks, path, json{{"a", 2}}, 100));
  EXPECT_EQ(read_file(path), R"({"a":2})");
  EXPECT_FALSE(fs::exists(dir / "doc.tmp"));
}

TEST(JsonFile, UncreatableFolderIsReported) {
  TempDir dir;
  PathLocks locks;
  write_file(dir / "file", "x");
  auto r = write_json_file(locks, dir / "file" / "sub" / "doc.json", 1, 100);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Klasör oluşturulamadı: ")) << r.error();
}

// A write whose document is whole news of its own keeps a damaged one aside.
TEST(JsonFile, InvalidDocumentIsKeptAsideWhenReplaced) {
  TempDir dir;
  PathLocks locks;
  const auto path = dir / "settings.json";
  write_file(path, "{broken");
  EXPECT_EQ(read_json_file(path), json(nullptr));
  // Reading copies nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  ASSERT_TRUE(write_json_file(locks, path, json{{"ok", true}}, 100, Damaged::keep_aside));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().starts_with("settings.json.invalid-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), "{broken");
    }
  }
  EXPECT_EQ(aside, 1);
}

// A damaged document is kept aside under a name of its own where the
// name of this second is taken (by a copy kept this second already, or by
// what was put there), never replaced unkept; what stood there stays.
TEST(JsonFile, ADamagedDocumentIsKeptAsideUnderAFreeName) {
  for (const std::string kind : {"full folder", "link", "fifo"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    PathLocks locks;
    const auto path = dir / "server.json";
    write_file(path, "{broken");
    test::take_aside_names(path, kind);
    ASSERT_TRUE(write_json_file(locks, path, json{{"ok", true}}, 100, Damaged::keep_aside));
    EXPECT_EQ(read_file(path), R"({"ok":true})");
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.symlink_status().type() == fs::file_type::regular && e.path() != path) {
        kept.push_back(read_file(e.path()));
      }
    }
    EXPECT_EQ(kept, std::vector<std::string>{"{broken"});
  }
}

// Names aside do not run out: with the name of this second and its hundred
// numbered ones taken (documents kept aside again and again within one
// second), the damaged document is kept under another name and replaced,
// where the write was refused "File exists".
TEST(JsonFile, NamesAsideDoNotRunOutWithinOneSecond) {
  TempDir dir;
  PathLocks locks;
  const auto path = dir / "server.json";
  for (;;) {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    write_file(path, "{broken");
    const fs::path aside = aside_path_for(path);
    write_file(aside, "taken");
    for (int n = 1; n <= 100; ++n) write_file(fs::path(aside.native() + "-" + std::to_string(n)), "taken");
    const auto written = write_json_file(locks, path, json{{"ok", true}}, 100, Damaged::keep_aside);
    // A write that ran into the next second found its names free: tried again.
    if (aside_path_for(path) != aside) continue;
    ASSERT_TRUE(written) << written.error();
    break;
  }
  EXPECT_EQ(read_file(path), R"({"ok":true})");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string text = read_file(e.path());
    if (text != "taken" && e.path() != path) kept.push_back(e.path().filename().string() + " " + text);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("server.json.invalid-")) << kept[0];
  EXPECT_TRUE(kept[0].ends_with(" {broken")) << kept[0];
  // Each of them, the random one too, is a name aside as a record read back
  // may give it; the document's own is not.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(is_aside_name(name, "server.json"), e.path() != path) << name;
    EXPECT_FALSE(is_aside_name(name, "index.json")) << name;
  }
}

// On a file system that takes no second name, the document is kept aside
// as a copy under a name that is free: another's file at a taken name
// stays, where it was removed and the copy written in its place.
TEST(JsonFile, ACopyKeptAsideNeverReplacesWhatStandsAtItsName) {
  TempDir dir;
  PathLocks locks;
  const auto path = dir / "server.json";
  write_file(path, "{broken");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (auto second = now - 1; second <= now + 60; ++second) {
    write_file(fs::path(path.native() + ".invalid-" + std::to_string(second)), "another's");
  }
  {
    const test::RenamesWithoutFlags no_second_names(false);
    const auto written = write_json_file(locks, path, json{{"ok", true}}, 100, Damaged::keep_aside);
    ASSERT_TRUE(written) << written.error();
  }
  EXPECT_EQ(read_file(path), R"({"ok":true})");
  std::map<std::string, int> texts;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path() != path) ++texts[read_file(e.path())];
  }
  EXPECT_EQ(texts, (std::map<std::string, int>{{"another's", 62}, {"{broken", 1}}));
}

// Whatever was planted at the temporary name is replaced, never written
// through or waited on; the write still lands in the document.
TEST(JsonFile, APlantedTemporaryFileIsNeverWrittenThrough) {
  TempDir dir;
  PathLocks locks;
  const auto victim = dir / "victim";
  const auto nowhere = dir / "nowhere";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"link to a file", [&](const fs::path& tmp) { fs::create_symlink(victim, tmp); }},
      {"link to nothing", [&](const fs::path& tmp) { fs::create_symlink(nowhere, tmp); }},
      {"fifo", [](const fs::path& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
      {"stale file", [](const fs::path& tmp) { write_file(tmp, std::string(5000, 'x')); }},
  };
  for (const auto& c : cases) {
    write_file(victim, "keep me");
    const auto path = dir / "settings.json";
    c.plant(temp_path_for(path));
    ASSERT_TRUE(write_json_file(locks, path, json{{"case", c.name}}, 100)) << c.name;
    EXPECT_EQ(read_json_file(path), (json{{"case", c.name}})) << c.name;
    EXPECT_EQ(read_file(victim), "keep me") << c.name;
    EXPECT_FALSE(fs::exists(nowhere)) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(path)))) << c.name;
  }
  // A folder with something in it there is put out of the way, whole, and
  // blocks no write.
  write_file(dir / "settings.tmp" / "inner", "kept");
  ASSERT_TRUE(write_json_file(locks, dir / "settings.json", 1, 100));
  EXPECT_EQ(read_file(dir / "settings.json"), "1");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "settings.tmp")));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("settings.tmp.invalid-")) continue;
    ++aside;
    EXPECT_EQ(read_file(e.path() / "inner"), "kept");
  }
  EXPECT_EQ(aside, 1);
}

// A document larger than its cap reads as unreadable without being read,
// and is never replaced unseen; a write that keeps damaged documents aside
// keeps it under a second name instead of copying it.
TEST(JsonFile, OversizedDocumentsReadAsUnreadable) {
  TempDir dir;
  PathLocks locks;
  const std::string fits = "[\"" + std::string(95, 'x') + "\"]";
  ASSERT_EQ(fits.size(), 99u);
  write_file(dir / "fits.json", fits);
  write_file(dir / "over.json", fits + " ");
  EXPECT_EQ(read_json_file(dir / "fits.json", 99), json::parse(fits));
  EXPECT_EQ(read_json_file(dir / "over.json", 99), json(nullptr));

  const auto huge = dir / "huge.json";
  write_file(huge, "[]");
  fs::resize_file(huge, 3ull << 30);  // sparse: takes no room
  EXPECT_EQ(read_json_file(huge), json(nullptr));
  EXPECT_EQ(read_json_document(huge).error(), "Okunamadı: " + huge.string() + ": the file holds more than " +
                                                  std::to_string(default_read_cap_bytes) + " bytes");
  EXPECT_EQ(write_json_file(locks, huge, json::array(), 100).error(), read_json_document(huge, 100).error());
  EXPECT_EQ(fs::file_size(huge), 3ull << 30);
  ASSERT_TRUE(write_json_file(locks, huge, json::array(), 100, Damaged::keep_aside));
  EXPECT_EQ(read_file(huge), "[]");
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("huge.json.invalid-")) continue;
    ++aside;
    EXPECT_EQ(fs::file_size(e.path()), 3ull << 30);
  }
  EXPECT_EQ(aside, 1);
}

TEST(JsonFile, ReaderNulls) {
  TempDir dir;
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nullopt: missing file
    json expected;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, nullptr},
      {"empty", "", nullptr},
      {"not-utf8", "\"\xFF\"", nullptr},
      {"bom", "\xEF\xBB\xBF{}", json::object()},
      {"trailing", "{} x", nullptr},
      {"two-values", "1 2", nullptr},
      {"deep128", deep128, nullptr},
      {"deep-object", std::string(200, '{'), nullptr},
      {"null-text", "null", nullptr},
      {"spaces", " \n\t{\"a\":1} \r\n", json{{"a", 1}}},
      {"deep127", deep127, json::parse(deep127)},
      {"brackets-in-string", "[\"" + std::string(300, '[') + "\"]", json::array({std::string(300, '[')})},
  };
  for (const auto& c : cases) {
    const auto path = dir / (c.name + ".json");
    if (c.text) write_file(path, *c.text);
    EXPECT_EQ(read_json_file(path), c.expected) << c.name;
  }
  // A folder where a document should be reads as null too.
  fs::create_directories(dir / "folder.json");
  EXPECT_EQ(read_json_file(dir / "folder.json"), json(nullptr));
}

TEST(JsonFile, DeepNestingNeverOverflowsTheStack) {
  const std::string bomb(5'000'000, '[');
  EXPECT_FALSE(parse_json(bomb));
}

TEST(JsonFile, ConcurrentWritesOfOneDocumentLeaveOneWholeDocument) {
  TempDir dir;
  PathLocks locks;
  const auto path = dir / "doc.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(write_json_file(locks, path, json{{"t", t}, {"pad", std::string(1000, 'x')}}, 1 << 20));
      }
    });
  }
  for (auto& th : threads) th.join();
  const json v = read_json_file(path);
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["pad"].get<std::string>().size(), 1000u);
}

// A document that is there but does not read as one is told, naming the
// file and where it breaks, and a write (that does not keep damaged
// documents aside) is refused with the same words, leaving it as it is. A
// byte-order mark at the start reads.
TEST(JsonFile, ADocumentThatDoesNotParseIsToldAndNeverReplaced) {
  TempDir dir;
  PathLocks locks;
  constexpr std::uint64_t cap = 300;
  const struct {
    const char* name;
    std::string text;
    std::string told;  // after "<path>: "; empty: it reads
  } cases[] = {
      {"bom", "\xEF\xBB\xBF{\"a\":1}", ""},
      {"empty", "", "the file is empty"},
      {"bom only", "\xEF\xBB\xBF", "the file is empty"},
      {"trailing comma", "{\"a\":1,\n}",
       "parse error at line 2, column 1: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
      {"invalid UTF-8", "{\"a\":\n\"\xC3\x28\"}", "the text is not valid UTF-8 at line 2, column 2"},
      {"deep nesting", "[\n" + std::string(127, '[') + std::string(128, ']'),
       "arrays and objects nested too deep at line 2, column 127"},
      {"over the cap", "[\"" + std::string(400, 'x') + "\"]", "the file holds more than 300 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "doc.json";
    write_file(path, c.text);
    const auto read = read_json_document(path, cap);
    if (c.told.empty()) {
      EXPECT_EQ(read, (json{{"a", 1}}));
      ASSERT_TRUE(write_json_file(locks, path, json{{"a", 2}}, cap));
      EXPECT_EQ(read_file(path), R"({"a":2})");
      continue;
    }
    const std::string told = "Okunamadı: " + path.string() + ": " + c.told;
    EXPECT_EQ(read.error(), told);
    EXPECT_EQ(write_json_file(locks, path, json{{"a", 2}}, cap).error(), told);
    EXPECT_EQ(read_file(path), c.text);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Put aside by the user's choice, the next write starts afresh.
    const auto aside = set_document_aside(locks, path);
    ASSERT_TRUE(aside && *aside);
    EXPECT_EQ(read_file(**aside), c.text);
    EXPECT_EQ(read_json_document(path, cap), json(nullptr));
    ASSERT_TRUE(write_json_file(locks, path, json{{"a", 2}}, cap));
    fs::remove(**aside);
  }
}

// Writers of one document in several processes each write through a
// temporary file of their own: none fails, and what stays is one whole
// document. A temporary file whose writer is gone goes with the next write;
// one a writer still holds stays.
TEST(JsonFile, EachWriterHasATemporaryFileOfItsOwn) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  constexpr int writers = 4;
  constexpr int writes = 100;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PathLocks locks;
      int failed = 0;
      for (int i = 0; i < writes; ++i) {
        failed += write_json_file(locks, path, json{{"w", w}, {"pad", std::string(4000, 'x')}}, 1 << 20) ? 0 : 1;
      }
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed";
  }
  EXPECT_EQ(read_json_file(path)["pad"].get<std::string>().size(), 4000u);

  const fs::path dead = dir / "settings.4194304-0123456789abcdef.tmp";
  const fs::path held = dir / "settings.4194305-0123456789abcdef.tmp";
  const fs::path older = dir / "settings.tmp";
  for (const auto& file : {dead, held, older}) write_file(file, "{partial");
  const int hold = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(hold, LOCK_EX), 0);
  PathLocks locks;
  ASSERT_TRUE(write_json_file(locks, path, 1, 1 << 20));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(held));
  ::close(hold);
  ASSERT_TRUE(write_json_file(locks, path, 2, 1 << 20));
  EXPECT_FALSE(fs::exists(held));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

// A write that passed the data folder's check and is about to put its
// document in place (or aside, a damaged one too) while the folder is moved away and another
// program takes a fresh one at its name: what it does lands in the folder
// this program holds, which moved, and nothing of it in the other's; the
// name it answers is told by the data folder's name.
TEST(JsonFile, AWriteThatPassedItsCheckLandsOnlyInTheFolderHeld) {
  struct Case {
    std::string document;
    test::WriteStep step;
    bool aside;
    // Set aside only as a document that cannot be read (what it then holds).
    std::optional<std::string> damaged;
  };
  const std::vector<Case> cases = {
      {"settings.json", test::WriteStep::plain_rename, false, std::nullopt},
      {"local/k-1.json", test::WriteStep::plain_rename, false, std::nullopt},
      {"mcp.json", test::WriteStep::plain_rename, false, std::nullopt},
      {"allowlist.json", test::WriteStep::rename, true, std::nullopt},
      {"allowlist.json", test::WriteStep::rename, true, "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document + (c.damaged ? " (damaged)" : ""));
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path moved = dir / "moved";
    PathLocks locks(test::hold_data_folder(data));
    const fs::path document = data / c.document;
    ASSERT_TRUE(write_json_file(locks, document, 1, 1 << 20));
    if (c.damaged) write_file(document, *c.damaged);
    std::optional<PathLocks> others;
    const test::BeforeWriteStep step(c.step, fs::path(c.document).stem().string() + ".", [&] {
      fs::rename(data, moved);
      others.emplace(test::hold_data_folder(data));
      EXPECT_TRUE(write_json_file(*others, document, 2, 1 << 20));
    });
    if (c.aside) {
      const auto aside =
          c.damaged ? set_damaged_document_aside(locks, document, 1 << 20) : set_document_aside(locks, document);
      ASSERT_TRUE(aside && *aside) << (aside ? "nothing" : aside.error());
      EXPECT_EQ((*aside)->parent_path(), data);
      if (c.damaged) {
        EXPECT_EQ(read_file(moved / (*aside)->filename()), *c.damaged);
      } else {
        EXPECT_EQ(read_json_file(moved / (*aside)->filename()), 1);
      }
      EXPECT_FALSE(fs::exists(moved / c.document));
    } else {
      const auto written = write_json_file(locks, document, 3, 1 << 20);
      EXPECT_TRUE(written) << written.error();
      EXPECT_EQ(read_json_file(moved / c.document), 3);
    }
    ASSERT_TRUE(step.ran());
    EXPECT_EQ(read_json_file(document), 2);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data)) names.push_back(fs::relative(e.path(), data));
    std::ranges::sort(names);
    std::vector<std::string> expected = {c.document, "instance.lock"};
    if (c.document.starts_with("local/")) expected.push_back("local");
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
  }
}

// What a write in the data folder tells of its files names them by the
// data folder's name, however it reached them.
TEST(JsonFile, AWriteInTheDataFolderNamesItsFilesByTheFoldersName) {
  TempDir dir;
  const fs::path data = dir / "data";
  PathLocks locks(test::hold_data_folder(data));
  fs::create_directories(data / "settings.json" / "inside");
  EXPECT_EQ(write_json_file(locks, data / "settings.json", 1, 1 << 20).error(),
            "Yazılamadı: " + (data / "settings.json").string() + ": Is a directory (os error 21)");
  write_file(data / "local" / "k-1.json", "{");
  EXPECT_EQ(write_json_file(locks, data / "local" / "k-1.json", 1, 1 << 20).error(),
            "Okunamadı: " + (data / "local" / "k-1.json").string() +
                ": parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
                "expected string literal");
}

// A write of a program whose /proc is covered (or unmounted) after it took
// the data folder: the name through the folder's open descriptor leads
// nowhere now, and the write goes by the data folder's name, never into
// folders it would make under /proc.
TEST(JsonFile, AWriteWhoseProcWasCoveredGoesByTheDataFoldersName) {
  TempDir dir;
  const fs::path data = dir / "data";
  PathLocks locks(test::hold_data_folder(data));
  ASSERT_TRUE(write_json_file(locks, data / "settings.json", 1, 1 << 20));
  ASSERT_NE(locks.through_held(data / "settings.json"), data / "settings.json");
  const auto code = test::in_own_mount_namespace([&] {
    if (!test::cover_proc()) return test::no_namespace;
    const bool written = write_json_file(locks, data / "settings.json", 2, 1 << 20).has_value();
    const bool local = write_json_file(locks, data / "local" / "k-1.json", 3, 1 << 20).has_value();
    const bool made = fs::exists(fs::path("/proc/self/fd"));
    return written && local && !made ? 0 : 1;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "a write failed, or made folders under /proc";
  EXPECT_EQ(read_json_file(data / "settings.json"), 2);
  EXPECT_EQ(read_json_file(data / "local" / "k-1.json"), 3);
}

// A write that keeps a damaged document aside, in a program whose /proc is
// covered (so it goes by the data folder's name), while its folder is moved
// and another program's folder, holding a damaged document of its own, is
// put at the name just as the temporary file is made: the other
// program's document stays at its name, and the write is refused.
TEST(JsonFile, AWriteByNameNeverPutsAsideADocumentOfAFolderPutAtItsName) {
  for (const std::string document : {"settings.json", "local/k-1.json"}) {
    SCOPED_TRACE(document);
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path other = dir / "other";
    PathLocks locks(test::hold_data_folder(data));
    PathLocks others(test::hold_data_folder(other));
    ASSERT_TRUE(write_json_file(locks, data / document, 1, 1 << 20));
    fs::create_directories((other / document).parent_path());
    test::write_file(other / document, "{damaged");
    const auto code = test::in_own_mount_namespace([&] {
      if (!test::cover_proc()) return test::no_namespace;
      const test::BeforeWriteStep step(test::WriteStep::open, fs::path(document).stem().string() + ".", [&] {
        fs::rename(data, dir / "moved");
        fs::rename(other, data);
      });
      const bool written = write_json_file(locks, data / document, 2, 1 << 20, Damaged::keep_aside).has_value();
      return !step.ran() ? 3 : written ? 1 : 0;
    });
    if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    EXPECT_EQ(*code, 0) << "the write answered written (3: the folder was never moved)";
    EXPECT_EQ(test::read_file(data / document), "{damaged");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data)) names.push_back(fs::relative(e.path(), data));
    std::ranges::sort(names);
    std::vector<std::string> expected = {document, "instance.lock"};
    if (document.starts_with("local/")) expected.push_back("local");
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read_json_file(dir / "moved" / document), 1);
  }
}

// A bucket's write goes by the name through the held data folder's
// descriptor it was given when the bucket was taken; where /proc is covered
// since, that name leads nowhere, and the write fails rather than make the
// folders on the way to it and answer written.
TEST(JsonFile, AWriteThroughTheFolderHeldMakesNoFolderWhereItsDescriptorsNameStood) {
  TempDir dir;
  const fs::path data = dir / "data";
  PathLocks locks(test::hold_data_folder(data));
  const fs::path at = locks.through_held(data / "sessions" / "b1" / "index.json");
  ASSERT_TRUE(at.string().starts_with("/proc/"));
  const auto code = test::in_own_mount_namespace([&] {
    if (!test::cover_proc()) return test::no_namespace;
    const bool written = write_held_json(at, "[]", 1 << 20).has_value();
    const bool made = fs::exists(fs::path("/proc/self"));
    return !written && !made ? 0 : 1;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "the write answered written, or made folders under /proc";
}

// A folder in the data folder that is a link to a folder elsewhere (another
// program's data folder, say) is never written through: the write is
// refused naming the link, and nothing lands at the other end.
TEST(JsonFile, AWriteNeverGoesThroughALinkInTheDataFolder) {
  TempDir dir;
  const fs::path data = dir / "data";
  PathLocks locks(test::hold_data_folder(data));
  fs::create_directories(dir / "elsewhere" / "local");
  fs::create_directory_symlink(dir / "elsewhere" / "local", data / "local");
  const auto written = write_json_file(locks, data / "local" / "k-1.json", 1, 1 << 20);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Yazılamadı: " + (data / "local").string() + ": " + os_error_text(ENOTDIR));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere" / "local"));
}

// A data folder whose folder local is there, and beside it local.link, a
// link to a folder elsewhere, ready to be swapped with it.
struct FolderAndLinkElsewhere {
  TempDir dir;
  fs::path data = dir / "data";
  PathLocks locks{test::hold_data_folder(data)};
  fs::path elsewhere = dir / "elsewhere";

  FolderAndLinkElsewhere() {
    fs::create_directories(data / "local");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, data / "local.link");
  }
};

// Exchanges the folder local of `data` with local.link in one step.
void swap_local_and_link(const fs::path& data) {
  (void)::renameat2(AT_FDCWD, (data / "local").c_str(), AT_FDCWD, (data / "local.link").c_str(), RENAME_EXCHANGE);
}

// Writes the documents local/k-0..4.json again and again while a thread
// swaps the folder local of `data` with local.link (a link to a folder
// elsewhere) again and again, until 300 writes answered written (or
// 2,000,000 were tried: most are refused, as the swapper keeps changing the
// way under them, and on two loaded cores, where it outran the writes,
// 100,000 tries saw as few as 164 go through); answers how many did.
int writes_beside_a_link_swapped_in(PathLocks& locks, const fs::path& data) {
  std::atomic<bool> done{false};
  std::jthread swapper([&] {
    while (!done) {
      swap_local_and_link(data);
    }
  });
  int written = 0;
  for (int n = 0; written < 300 && n < 2'000'000; ++n) {
    if (write_json_file(locks, data / "local" / ("k-" + std::to_string(n % 5) + ".json"), n, 1 << 20)) ++written;
  }
  done = true;
  return written;
}

// A folder of the data folder swapped again and again with a link to a folder
// elsewhere while documents are written into it: a write that answers
// written is in the folder of the data folder, and nothing of any write (no
// document, no temporary file) lands at the other end, whatever the checks
// of the way saw.
TEST(JsonFile, AWriteNeverLandsThroughALinkSwappedInOnTheWay) {
  FolderAndLinkElsewhere folders;
  auto& [dir, data, locks, elsewhere] = folders;
  EXPECT_EQ(writes_beside_a_link_swapped_in(locks, data), 300);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << fs::directory_iterator(elsewhere)->path();
}

// The same in a program whose /proc is covered, so that its folder opened
// once has no name to be reached by: the writes that answer written are in
// the data folder's own folder, the last of each document reads back, and
// nothing of any write lands at the other end of the link.
TEST(JsonFile, AWriteWhoseProcWasCoveredNeverLandsThroughALinkSwappedInOnTheWay) {
  FolderAndLinkElsewhere folders;
  auto& [dir, data, locks, elsewhere] = folders;
  const auto code = test::in_own_mount_namespace([&] {
    if (!test::cover_proc()) return test::no_namespace;
    return writes_beside_a_link_swapped_in(locks, data) == 300 ? 0 : 3;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "too few writes went through";
  if (fs::is_symlink(data / "local")) fs::rename(data / "local", data / "local.swapped");
  EXPECT_TRUE(fs::is_empty(elsewhere)) << fs::directory_iterator(elsewhere)->path();
}

// A write that keeps a damaged document aside and clears the temporary
// files of writers gone, in a program whose /proc is covered (so that its
// folder opened once has no name to be reached by), while the folder is
// swapped with a link to a folder elsewhere just as it, or the document, is
// opened by its name: the folder elsewhere, holding a damaged document of
// that name and a temporary file no writer holds, is left as it was, where
// the temporary file there was removed, or the document there got its
// second name there. (The folder is opened by its name no more.)
TEST(JsonFile, AWriteWhoseProcWasCoveredKeepsAsideAndClearsOnlyInItsFolder) {
  for (const std::string opened : {"local", "k-0.json"}) {
    SCOPED_TRACE(opened);
    FolderAndLinkElsewhere folders;
    auto& [dir, data, locks, elsewhere] = folders;
    ASSERT_TRUE(write_json_file(locks, data / "local" / "k-0.json", 1, 1 << 20));
    const std::string abandoned = "k-0.1-0123456789abcdef.tmp";
    write_file(elsewhere / "k-0.json", "{damaged");
    write_file(elsewhere / abandoned, "another's");
    const auto code = test::in_own_mount_namespace([&] {
      if (!test::cover_proc()) return test::no_namespace;
      const test::BeforeWriteStep step(test::WriteStep::open, opened, [&] { swap_local_and_link(data); });
      (void)write_json_file(locks, data / "local" / "k-0.json", 2, 1 << 20, Damaged::keep_aside);
      return step.ran() || opened == "local" ? 0 : 3;
    });
    if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    ASSERT_EQ(*code, 0) << "the document was never opened by its name";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(elsewhere)) {
      left.push_back(e.path().filename().string() + " " + read_file(e.path()));
    }
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{abandoned + " another's", "k-0.json {damaged"}));
  }
}

// The same swap just as the document is looked at before it is replaced,
// the folder elsewhere holding a damaged document of its name: what is told
// of the document is what stands in its own folder, never the other
// folder's damage; the write is refused for the link now on the way.
TEST(JsonFile, AWriteWhoseProcWasCoveredLooksOnlyAtItsOwnDocument) {
  FolderAndLinkElsewhere folders;
  auto& [dir, data, locks, elsewhere] = folders;
  ASSERT_TRUE(write_json_file(locks, data / "local" / "k-0.json", 1, 1 << 20));
  write_file(elsewhere / "k-0.json", "{damaged");
  const std::string expected = "Yazılamadı: " + (data / "local").string() + ": " + os_error_text(ENOTDIR);
  const auto code = test::in_own_mount_namespace([&] {
    if (!test::cover_proc()) return test::no_namespace;
    const test::BeforeWriteStep step(test::WriteStep::open, "k-0.json", [&] { swap_local_and_link(data); });
    const auto written = write_json_file(locks, data / "local" / "k-0.json", 2, 1 << 20);
    if (!step.ran()) return 3;
    if (written) return 4;
    if (written.error() != expected) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    return 0;
  });
  if (!code) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
  EXPECT_EQ(*code, 0) << "told another answer (3: never looked at, 4: answered written)";
  EXPECT_EQ(read_file(elsewhere / "k-0.json"), "{damaged");
}

// The data folder `data` of `dir` with its document local/k-0.json (`ours`),
// and beside its folder local the link local.link to the folder
// `dir`/elsewhere, which holds `theirs` at k-0.json; the step `step` of
// k-0.json swaps local with the link (the data folder's own folder then
// stands at the link's name).
struct LinkBesideLocal {
  LinkBesideLocal(const fs::path& dir, const std::string& ours, const std::string& theirs, test::WriteStep step)
      : data(dir / "data"),
        elsewhere(dir / "elsewhere"),
        locks(test::hold_data_folder(data)) {
    fs::create_directories(data / "local");
    write_file(document, ours);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, data / "local.link");
    write_file(elsewhere / "k-0.json", theirs);
    // Armed once the files are there: their writes are no step of the test's.
    swap.emplace(step, "k-0.json", [this] {
      (void)::renameat2(AT_FDCWD, (data / "local").c_str(), AT_FDCWD, (data / "local.link").c_str(), RENAME_EXCHANGE);
    });
  }
  // "<name> <text>" of each file elsewhere.
  std::vector<std::string> left_elsewhere() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(elsewhere)) {
      left.push_back(e.path().filename().string() + " " + read_file(e.path()));
    }
    return left;
  }
  const fs::path data;
  const fs::path elsewhere;
  const fs::path document = data / "local" / "k-0.json";
  PathLocks locks;
  std::optional<test::BeforeWriteStep> swap;
};

// A document put aside (the user's choice for one that cannot be read, or
// any) while its folder is swapped with a link to a folder elsewhere just
// as it is renamed: it goes aside in its own folder only, and the folder
// elsewhere, holding a document of its name, is left as it was, where that
// document was renamed aside there. Its folder no longer at its name, the
// set-aside is refused and the document is back at its name in its own
// folder, where it was answered aside at a name that leads elsewhere.
TEST(JsonFile, ADocumentPutAsideGoesAsideOnlyInItsOwnFolder) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "any");
    TempDir dir;
    LinkBesideLocal at(dir.path(), "{damaged", "another's", test::WriteStep::rename);
    const auto aside = damaged ? set_damaged_document_aside(at.locks, at.document, 1 << 20)
                               : set_document_aside(at.locks, at.document);
    ASSERT_TRUE(at.swap->ran());
    EXPECT_EQ(at.left_elsewhere(), std::vector<std::string>{"k-0.json another's"});
    ASSERT_FALSE(aside) << (*aside ? (*aside)->string() : "nothing");
    EXPECT_EQ(aside.error(), file_failure(FileStep::write, at.document, ENOENT));
    EXPECT_EQ(read_file(at.data / "local.link" / "k-0.json"), "{damaged");
    EXPECT_EQ(std::distance(fs::directory_iterator(at.data / "local.link"), fs::directory_iterator()), 1);
  }
}

// A set-aside of a document only where it is damaged looks at it in its
// folder opened once: a link to a folder elsewhere swapped in just as the
// document is opened, where a damaged document of its name stands, is not
// taken for the document, which reads and stays. What was looked at is no
// longer at its name: the set-aside is refused, and nothing is moved.
TEST(JsonFile, ADamagedDocumentsSetAsideLooksOnlyAtItsOwnDocument) {
  TempDir dir;
  LinkBesideLocal at(dir.path(), "1", "{damaged", test::WriteStep::open);
  const auto aside = set_damaged_document_aside(at.locks, at.document, 1 << 20);
  ASSERT_TRUE(at.swap->ran());
  ASSERT_FALSE(aside) << (*aside ? (*aside)->string() : "nothing");
  EXPECT_EQ(aside.error(), file_failure(FileStep::write, at.document, ENOENT));
  EXPECT_EQ(read_json_file(at.data / "local.link" / "k-0.json"), 1);
  EXPECT_EQ(at.left_elsewhere(), std::vector<std::string>{"k-0.json {damaged"});
}

// A document put aside whose folder is moved out of the data folder by
// another program, or renamed within it (a new one made at its name either
// way), just as it is renamed aside, or, where only a damaged one goes, just
// as it is looked at: the name answered is where the document now stands,
// never one in the folder moved away; where it cannot be, the set-aside is
// refused, and the document in the folder moved away is left there as it was.
TEST(JsonFile, ADocumentPutAsideWhoseFolderIsMovedAwayIsNeverAnsweredAside) {
  struct Case {
    bool damaged;
    test::WriteStep step;  // the step before which the folder moves
    bool within;           // renamed within the data folder ("local-old")
  };
  for (const Case& c : {Case{false, test::WriteStep::rename, false}, Case{true, test::WriteStep::rename, false},
                        Case{true, test::WriteStep::open, false}, Case{false, test::WriteStep::rename, true},
                        Case{true, test::WriteStep::rename, true}, Case{true, test::WriteStep::open, true}}) {
    SCOPED_TRACE((c.damaged ? "damaged, " : "any, ") +
                 std::string(c.step == test::WriteStep::open ? "after the look" : "at the rename") +
                 (c.within ? ", within the data folder" : ", out of it"));
    TempDir dir;
    const fs::path data = dir / "data";
    PathLocks locks(test::hold_data_folder(data));
    const fs::path document = data / "local" / "k-1.json";
    const fs::path moved = c.within ? data / "local-old" : dir / "moved";
    write_file(document, "{damaged");
    std::expected<std::optional<fs::path>, std::string> aside;
    {
      const test::BeforeWriteStep step(c.step, "k-1.", [&] {
        fs::rename(data / "local", moved);
        fs::create_directory(data / "local");
      });
      aside = c.damaged ? set_damaged_document_aside(locks, document, 1 << 20) : set_document_aside(locks, document);
      ASSERT_TRUE(step.ran());
    }
    if (aside) {
      ASSERT_TRUE(*aside);
      EXPECT_EQ(read_file(**aside), "{damaged") << "answered aside, lost with the folder moved";
    } else {
      EXPECT_EQ(aside.error(), file_failure(FileStep::write, document, ENOENT));
      // Refused, and the document moved away with its folder is left there
      // at its name, where it was renamed aside there all the same.
      EXPECT_EQ(read_file(moved / "k-1.json"), "{damaged");
      EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
    }
  }
}

// The names in the folder `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::ranges::sort(names);
  return names;
}

// A damaged document that the system will not let be replaced (here an
// immutable one) fails each write that would keep it aside and replace it,
// and stays as it was; what a failed write kept of it aside goes again, so
// that writes refused again and again pile up nothing beside it, where each
// left a copy of it (a second name is refused for such a file too).
TEST(JsonFile, WritesThatCannotReplaceADamagedDocumentPileUpNothingBesideIt) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a held bucket's" : "a document's");
    TempDir dir;
    const fs::path data = dir / "data";
    PathLocks locks(test::hold_data_folder(data));
    const fs::path document = data / "server.json";
    write_file(document, "{damaged");
    const test::Frozen frozen(document, test::Frozen::Kind::entry);
    if (!frozen.ok()) GTEST_SKIP() << "no immutable files here";
    for (int n = 0; n < 3; ++n) {
      const auto written = held ? write_held_json(document, "1", 1 << 20)
                                : write_json_file(locks, document, 1, 1 << 20, Damaged::keep_aside);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), file_failure(FileStep::write, document, EPERM));
    }
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"instance.lock", "server.json"}));
    EXPECT_EQ(read_file(document), "{damaged");
  }
}

// A write that kept a damaged document aside and is then refused before it
// replaces it (its data folder moved away just as the second name was
// given): that name goes again, and the document stays as it was, alone.
TEST(JsonFile, AWriteRefusedAfterKeepingADamagedDocumentAsideLeavesNoSecondName) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path moved = dir / "moved";
  PathLocks locks(test::hold_data_folder(data));
  write_file(data / "server.json", "{damaged");
  {
    const test::BeforeWriteStep step(test::WriteStep::link, "server.json", [&] { fs::rename(data, moved); });
    const auto written = write_json_file(locks, data / "server.json", 1, 1 << 20, Damaged::keep_aside);
    ASSERT_TRUE(step.ran());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), file_failure(FileStep::write, data, ESTALE));
  }
  EXPECT_EQ(names_in(moved), (std::vector<std::string>{"instance.lock", "server.json"}));
  EXPECT_EQ(read_file(moved / "server.json"), "{damaged");
}

// A document's folder moved out of the data folder by another program just
// as the document is put in place (a new one made at its name, or none), or
// renamed within it (a new one made at its name): a write answered written
// is found at its name afterwards, never only in the folder moved away.
TEST(JsonFile, AWriteWhoseFolderIsMovedAwayIsNeverAnsweredWritten) {
  const struct {
    const char* name;
    bool made_again;
    bool within;  // renamed within the data folder ("local-old")
  } cases[] = {{"gone", false, false}, {"made again", true, false}, {"renamed within", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = dir / "data";
    PathLocks locks(test::hold_data_folder(data));
    const fs::path document = data / "local" / "k-1.json";
    ASSERT_TRUE(write_json_file(locks, document, 1, 1 << 20));
    std::expected<void, std::string> written;
    {
      const test::BeforeWriteStep step(test::WriteStep::plain_rename, "k-1.", [&] {
        fs::rename(data / "local", c.within ? data / "local-old" : dir / "moved");
        if (c.made_again) fs::create_directory(data / "local");
      });
      written = write_json_file(locks, document, 2, 1 << 20);
      ASSERT_TRUE(step.ran());
    }
    if (written) {
      EXPECT_EQ(read_json_file(document), 2) << "answered written, lost with the folder moved";
    } else {
      EXPECT_EQ(written.error(), file_failure(FileStep::write, document, ENOENT));
    }
  }
}

// A data folder so deep that a document's name in it is longer than the
// system takes: the write could go through the folder held (whose name is
// short), but the document could never be read by its name after; it is
// refused naming the document, and nothing is written.
TEST(JsonFile, ADocumentWhoseNameIsTooLongToBeReadIsNeverWritten) {
  TempDir dir;
  // 4050 bytes: the data folder and its settings have names the system
  // takes, a local document's is longer than 4096.
  fs::path data = dir.path();
  while (data.native().size() < 4050) {
    data /= std::string(std::min<std::size_t>(200, 4050 - data.native().size() - 1), 'd');
    fs::create_directory(data);
  }
  PathLocks locks(test::hold_data_folder(data));
  const fs::path document = data / "local" / (std::string(64, 'k') + ".json");
  ASSERT_GE(document.native().size(), 4096u);
  const auto written = write_json_file(locks, document, 1, 1 << 20);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), file_failure(FileStep::write, document, ENAMETOOLONG));
  EXPECT_TRUE(write_json_file(locks, data / "settings.json", 1, 1 << 20)) << "a short name is written";
}

TEST(StoreId, Rule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"-", true},
      {"0123-45", true},
      {std::string(64, 'a'), true},
      {"", false},
      {std::string(65, 'a'), false},
      {"Abc", false},
      {"a_b", false},
      {"a.b", false},
      {"a b", false},
      {"ç", false},
      {"a/b", false},
  };
  for (const auto& [id, ok] : cases) {
    auto r = check_store_id(id);
    EXPECT_EQ(r.has_value(), ok) << id;
    if (!ok) {
      EXPECT_EQ(r.error(), "Geçersiz kimlik.");
    }
  }
}

}  // namespace
}  // namespace vexlo
