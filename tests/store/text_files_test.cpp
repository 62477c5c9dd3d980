/*
 * Checks the store's text-file commands through a TestApp whose dialogs are scripted. Each test
 * queues dialog answers (a chosen path, a cancel or a drop) on a ScriptedDialogs, calls
 * file_save_text or file_open_text, and then checks the reply, the files on disk and the dialog
 * requests recorded. Answers are taken in the order they were pushed. Calls refused before a
 * dialog take none, and record no request. A table test pins clean_file_name and
 * suggested_extension directly, and the last test drives the same commands from a script file
 * named by environment variables.
 */
#include "store/text_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.h"
#include "platform/dialogs.h"
#include "support/frozen.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using platform::ScriptedDialogs;
using test::err_value;
using test::Frozen;
using test::ok_value;
using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;

// The cases expect the following. Surrounding whitespace, including no-break and em spaces, is
// trimmed. Each other unsafe character (space, colon, slash, or one non-ASCII code point) becomes
// one "-". The extension must be lowercase "md" or "json", after a stem that is non-empty and
// holds no dot.
TEST(CleanFileName, Table) {
  struct Case {
    std::string name;
    std::string cleaned;
    const char* ext;  // nullptr: refused
  };
  // 115 letters plus ".json" make 120 characters. Cleaning keeps the first 100, which drops the
  // extension, so it is refused. The 95-letter case is exactly 100 and keeps ".json".
  const std::string long_name = std::string(115, 'a') + ".json";
  const Case cases[] = {
      {"  My Chat: Day 1.md ", "My-Chat--Day-1.md", "md"},
      {"backup_2024-01-02.json", "backup_2024-01-02.json", "json"},
      {"ş.json", "-.json", "json"},
      {"日本語\U0001F600.md", "----.md", "md"},
      {"report.txt", "report.txt", nullptr},
      {"a..json", "a..json", nullptr},
      {".json", ".json", nullptr},
      {".x.md", ".x.md", nullptr},
      {"a.JSON", "a.JSON", nullptr},
      {"x.md", "x.md", "md"},
      {".md", ".md", nullptr},
      {"json", "json", nullptr},
      {long_name, std::string(100, 'a'), nullptr},
      {std::string(95, 'b') + ".json", std::string(95, 'b') + ".json", "json"},
      {"a/../b.json", "a-..-b.json", nullptr},
      {"\t\u00a0 c.md\u2003", "c.md", "md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cleaned = clean_file_name(c.name);
    EXPECT_EQ(cleaned, c.cleaned);
    auto ext = suggested_extension(cleaned);
    if (c.ext == nullptr) {
      ASSERT_FALSE(ext);
      EXPECT_EQ(ext.error(), "Geçersiz dosya adı.");
    } else {
      ASSERT_TRUE(ext);
      EXPECT_EQ(*ext, c.ext);
    }
  }
}

// Each test gets a fresh app, a fresh dialog script and an empty TempDir, so queued answers and
// recorded requests never cross tests.
class TextFiles : public ::testing::Test {
 protected:
  // The dialogs are swapped in before any call, so every command of a test asks the script.
  TextFiles() : dialogs(std::make_shared<ScriptedDialogs>()) { app.managed().dialogs = dialogs; }
  json save(const std::string& name, const std::string& content) {
    return app.call("file_save_text", {{"name", name}, {"content", content}});
  }
  json open() { return app.call("file_open_text"); }

  TestApp app;
  std::shared_ptr<ScriptedDialogs> dialogs;
  TempDir files;
};

// The reply is the file name of the chosen path, not the suggested name. The request carries the
// cleaned name and a filter built from its extension.
TEST_F(TextFiles, SaveOffersTheCleanedNameWithItsFilterAndWritesTheText) {
  dialogs->push(ScriptedDialogs::choose(files / "chosen-name.md"));
  EXPECT_EQ(ok_value(save("  My Chat: Day 1.md ", "# Başlık\n")), "chosen-name.md");
  EXPECT_EQ(read_file(files / "chosen-name.md"), "# Başlık\n");
  const auto asked = dialogs->requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(
      to_json(asked[0]),
      json::parse(
          R"({"kind":"save","suggestedName":"My-Chat--Day-1.md","filter":{"name":"md","extensions":["md"]},"title":"Vexlo","accept":"Save","cancel":"Cancel"})"));
  // The folder holds nothing else: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 1);
}

// Refusals come before any dialog: bad names, and content one byte over max_saved_text_bytes.
TEST_F(TextFiles, RefusedNamesAndOversizedContentShowNoDialog) {
  for (const char* name : {"report.txt", "a..json", ".json"}) {
    EXPECT_EQ(err_value(save(name, "{}")), "Geçersiz dosya adı.") << name;
  }
  EXPECT_EQ(err_value(save("x.json", std::string(max_saved_text_bytes + 1, 'a'))), "Dosya çok büyük.");
  EXPECT_TRUE(dialogs->requests().empty());
}

// The limit is inclusive: exactly max_saved_text_bytes bytes are written in full.
TEST_F(TextFiles, ContentOfExactlyTheLimitIsSaved) {
  dialogs->push(ScriptedDialogs::choose(files / "big.json"));
  EXPECT_EQ(ok_value(save("big.json", std::string(max_saved_text_bytes, 'a'))), "big.json");
  EXPECT_EQ(fs::file_size(files / "big.json"), max_saved_text_bytes);
}

// The five answers serve the five calls in order. Save: cancel gives null, drop gives an error,
// and a relative path is answered like a cancel. Open: cancel gives null, and drop gives an error.
// The existing file keeps "old" throughout.
TEST_F(TextFiles, CancelWritesNothingAndAnUnansweredDialogFails) {
  write_file(files / "there.json", "old");
  dialogs->push(ScriptedDialogs::cancel());
  dialogs->push(ScriptedDialogs::drop());
  dialogs->push(ScriptedDialogs::choose("relative/not-local.json"));
  dialogs->push(ScriptedDialogs::cancel());
  dialogs->push(ScriptedDialogs::drop());
  EXPECT_EQ(ok_value(save("there.json", "new")), nullptr);
  EXPECT_EQ(err_value(save("there.json", "new")), "Dialog kapandı.");
  EXPECT_EQ(ok_value(save("there.json", "new")), nullptr);
  EXPECT_EQ(ok_value(open()), nullptr);
  EXPECT_EQ(err_value(open()), "Dialog kapandı.");
  EXPECT_EQ(read_file(files / "there.json"), "old");
}

// The new text is shorter than the old, so a read of exactly "new" shows that no tail of the old
// content survives.
TEST_F(TextFiles, SaveReplacesAnExistingFileKeepingItsModeAndLinks) {
  write_file(files / "old.json", "a much longer old content");
  fs::permissions(files / "old.json", fs::perms(0640), fs::perm_options::replace);
  dialogs->push(ScriptedDialogs::choose(files / "old.json"));
  EXPECT_EQ(ok_value(save("x.json", "new")), "old.json");
  EXPECT_EQ(read_file(files / "old.json"), "new");
  EXPECT_EQ(fs::status(files / "old.json").permissions(), fs::perms(0640));

  // A link is followed: the file it names gets the text, the link stays.
  fs::create_symlink(files / "old.json", files / "link.json");
  dialogs->push(ScriptedDialogs::choose(files / "link.json"));
  EXPECT_EQ(ok_value(save("x.json", "through")), "link.json");
  EXPECT_TRUE(fs::is_symlink(files / "link.json"));
  EXPECT_EQ(read_file(files / "old.json"), "through");
}

// Three failing targets: a path inside a missing folder, a folder standing at the chosen path, and
// a file in a read-only folder. Each reply starts with the write-failure prefix.
TEST_F(TextFiles, FailedSaveLeavesTheExistingFileIntact) {
  dialogs->push(ScriptedDialogs::choose(files / "missing-folder" / "a.json"));
  const std::string missing = err_value(save("a.json", "x"));
  EXPECT_TRUE(missing.starts_with("Yazılamadı: ")) << missing;

  fs::create_directory(files / "dir.json");
  dialogs->push(ScriptedDialogs::choose(files / "dir.json"));
  EXPECT_TRUE(err_value(save("a.json", "x")).get<std::string>().starts_with("Yazılamadı: "));
  EXPECT_TRUE(fs::is_directory(files / "dir.json"));

  write_file(files / "locked" / "keep.json", "precious");
  Frozen frozen(files / "locked", Frozen::Kind::folder);
  // The last part needs a folder that can really be made read-only; it is skipped where that
  // fails.
  if (!frozen.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  dialogs->push(ScriptedDialogs::choose(files / "locked" / "keep.json"));
  const std::string locked = err_value(save("keep.json", "replacement"));
  EXPECT_TRUE(locked.starts_with("Yazılamadı: ")) << locked;
  EXPECT_EQ(read_file(files / "locked" / "keep.json"), "precious");
  // One entry left shows the failed save left no temporary file beside the kept one.
  EXPECT_EQ(std::distance(fs::directory_iterator(files / "locked"), fs::directory_iterator()), 1);
}

// The reply must equal the file's bytes, leading bytes and line ending included.
TEST_F(TextFiles, OpenAnswersTheTextUnchanged) {
  const std::string text = "\xEF\xBB\xBF{\"format\":\"chat-backup\",\"t\":\"ğüşiöç\"}\r\n";
  write_file(files / "backup.json", text);
  dialogs->push(ScriptedDialogs::choose(files / "backup.json"));
  EXPECT_EQ(ok_value(open()), text);
  const auto asked = dialogs->requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(
      to_json(asked[0]),
      json::parse(
          R"({"kind":"open","suggestedName":"","filter":{"name":"JSON","extensions":["json"]},"title":"Vexlo","accept":"Open","cancel":"Cancel"})"));
  // Not parsed: any UTF-8 text is answered.
  write_file(files / "any.json", "not json at all");
  dialogs->push(ScriptedDialogs::choose(files / "any.json"));
  EXPECT_EQ(ok_value(open()), "not json at all");
}

TEST_F(TextFiles, OpenRefusals) {
  write_file(files / "cp1252.json", "{\"t\":\"caf\xe9 na\xefve\"}");
  { std::ofstream sparse(files / "huge.json", std::ios::binary); }
  fs::resize_file(files / "huge.json", max_saved_text_bytes + 1);
  fs::create_directory(files / "folder.json");

  struct Case {
    fs::path path;
    std::string message;
  };
  // The expectations: undecodable text gives "not_json", an oversized file or a folder gives
  // "too_large", and a missing file gives the read prefix with the system's error text.
  const Case cases[] = {
      {files / "cp1252.json", "not_json"},
      {files / "huge.json", "too_large"},
      {files / "folder.json", "too_large"},
      {files / "missing.json", "Okunamadı: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    dialogs->push(ScriptedDialogs::choose(c.path));
    EXPECT_EQ(err_value(open()), c.message);
  }
}

// Dialog texts come from the optional "dialog" argument. A blank title or a null accept falls back
// to the kind's default, and a 250-character title is cut to 200.
TEST_F(TextFiles, TheDialogSaysWhatThePageGivesElseTheDefaultsOfItsKind) {
  struct Case {
    const char* command;
    json dialog;  // null: left out
    std::string title, accept, cancel;
  };
  const std::string long_title(250, 'x');
  const Case cases[] = {
      {"file_open_text",
       {{"title", "Yedeği geri yükle"}, {"accept", "Aç"}, {"cancel", "Vazgeç"}},
       "Yedeği geri yükle",
       "Aç",
       "Vazgeç"},
      {"file_open_text", nullptr, "Vexlo", "Open", "Cancel"},
      {"file_save_text", nullptr, "Vexlo", "Save", "Cancel"},
      {"file_save_text", {{"title", "  "}, {"accept", nullptr}}, "Vexlo", "Save", "Cancel"},
      {"file_save_text", {{"title", long_title}}, std::string(200, 'x'), "Save", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog.dump());
    // Save needs a valid name and content to reach its dialog; open needs no arguments.
    json args =
        std::string_view(c.command) == "file_save_text" ? json{{"name", "a.json"}, {"content", "{}"}} : json::object();
    if (!c.dialog.is_null()) args["dialog"] = c.dialog;
    // Every case cancels, so nothing is written and each reply is null.
    dialogs->push(ScriptedDialogs::cancel());
    EXPECT_EQ(ok_value(app.call(c.command, args)), nullptr);
    // The last request is the one this case just made.
    const auto asked = dialogs->requests().back();
    EXPECT_EQ(asked.texts.title, c.title);
    EXPECT_EQ(asked.texts.accept, c.accept);
    EXPECT_EQ(asked.texts.cancel, c.cancel);
  }
  // Texts of another type are refused before any dialog shows.
  const std::size_t shown = dialogs->requests().size();
  for (const json& dialog : {json("Title"), json{{"title", 5}}}) {
    EXPECT_NE(
        err_value(app.call("file_open_text", {{"dialog", dialog}})).get<std::string>().find("invalid args `dialog`"),
        std::string::npos);
  }
  EXPECT_EQ(dialogs->requests().size(), shown);
}

// The script lists answers in order: a path for the save, then null, which cancels the first open.
// The second open finds the script used up and fails like a dropped dialog. Requests are appended
// to the log as JSON lines.
TEST(TextFilesScript, TheDriverAnswersFromTheScriptFile) {
  TempDir dir;
  write_file(dir / "script.json", json::array({(dir / "out.json").string(), nullptr}).dump());
  // Both variables are set before the TestApp is built, so the app made after them reads them.
  test::ScopedEnv script("VEXLO_DIALOG_SCRIPT", (dir / "script.json").string());
  test::ScopedEnv log("VEXLO_DIALOG_LOG", (dir / "asked.jsonl").string());
  TestApp app;
  EXPECT_EQ(ok_value(app.call("file_save_text", {{"name", "a.json"}, {"content", "{}"}})), "out.json");
  EXPECT_EQ(read_file(dir / "out.json"), "{}");
  EXPECT_EQ(ok_value(app.call("file_open_text")), nullptr);
  EXPECT_EQ(err_value(app.call("file_open_text")), "Dialog kapandı.");
  EXPECT_NE(read_file(dir / "asked.jsonl").find(R"("suggestedName":"a.json")"), std::string::npos);
}

}  // namespace
}  // namespace vexlo
