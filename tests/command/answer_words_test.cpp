/*
 * Keeps the native side's fixed answer words in step with the list that the page reads from
 * ui/src/engine/nativeAnswers.json. It checks each named word against its JSON pointer in that
 * list, and checks that the list has no entries beyond those words. It also checks that the file
 * store really answers with these words, and that no other native source file spells them out in a
 * string literal.
 */
#include "command/answer_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "store/json_file.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// The list the page reads to recognise these answers.
json page_list() {
  const auto text = test::read_file(fs::path(VEXLO_SOURCE_DIR) / "ui/src/engine/nativeAnswers.json");
  auto list = parse_json(text);
  // A parse failure is reported, but an empty object is still returned, so the checks below fail
  // on missing keys rather than crashing.
  EXPECT_TRUE(list.has_value()) << text;
  return list ? *list : json::object();
}

// Pairs a native constant with the place where the page list keeps the same text.
struct Word {
  std::string_view native;
  json::json_pointer in_page_list;
};

const std::vector<Word>& words() {
  static const std::vector<Word> all = {
      {too_large_answer, json::json_pointer("/tooLarge")},
      {chat_gone_answer, json::json_pointer("/chatGone")},
      {read_failed_word, json::json_pointer("/stepWords/read")},
      {write_failed_word, json::json_pointer("/stepWords/write")},
      {folder_failed_word, json::json_pointer("/stepWords/folder")},
      {remove_failed_word, json::json_pointer("/stepWords/remove")},
      {restore_changed_message, json::json_pointer("/undoChanged")},
      {left_aside_message, json::json_pointer("/leftAside")},
  };
  return all;
}

// Everything that is not an object counts as one leaf, arrays and strings alike, while an empty
// object counts zero; this lets the list's size be compared with the number of native words.
std::size_t leaves(const json& value) {
  if (!value.is_object()) return 1;
  std::size_t n = 0;
  for (const auto& member : value) n += leaves(member);
  return n;
}

TEST(NativeAnswers, ThePagesListHoldsEveryWordAsTheNativeSideWritesIt) {
  const json list = page_list();
  for (const auto& word : words()) {
    ASSERT_TRUE(list.contains(word.in_page_list)) << word.in_page_list.to_string();
    EXPECT_EQ(list.at(word.in_page_list), std::string(word.native)) << word.in_page_list.to_string();
  }
  // Nothing the page recognises that the native side does not name here.
  EXPECT_EQ(leaves(list), words().size());
}

TEST(NativeAnswers, TheStoreAnswersWithTheListedWords) {
  const json list = page_list();
  test::TempDir dir;
  PathLocks locks;
  // The document is longer than a cap of 4, so the write must fail, and its error must be the
  // listed too-large word.
  const auto over_cap = write_json_file(locks, dir / "doc.json", json("longer than its cap"), 4);
  ASSERT_FALSE(over_cap.has_value());
  EXPECT_EQ(over_cap.error(), list["tooLarge"]);
  const std::pair<FileStep, const char*> steps[] = {{FileStep::read, "read"},
                                                    {FileStep::write, "write"},
                                                    {FileStep::make_folder, "folder"},
                                                    {FileStep::remove, "remove"}};
  for (const auto& [step, name] : steps) {
    // Each failure text must begin with its step's listed word, followed by the path and a colon.
    const std::string failure = file_failure(step, dir / "doc.json", EACCES);
    const std::string word = list["stepWords"][name];
    EXPECT_TRUE(failure.starts_with(word + (dir / "doc.json").string() + ": ")) << failure;
  }
}

// Each word is written once natively, so that no answer keeps an old
// wording when the list changes.
TEST(NativeAnswers, NoOtherNativeSourceWritesTheWordsAgain) {
  const fs::path src = fs::path(VEXLO_SOURCE_DIR) / "src";
  std::size_t looked_at = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    // The file that defines the words is the one place allowed to write them.
    if (entry.path().filename() == "answer_words.h") continue;
    ++looked_at;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Text after // is dropped, so quoting a word in a comment is allowed; only a string literal
      // that opens with the word counts.
      const auto code = line.substr(0, line.find("//"));
      for (const auto& word : words()) {
        EXPECT_EQ(code.find("\"" + std::string(word.native)), std::string::npos)
            << entry.path().string() << ":" << number << " writes \"" << word.native << "\" again";
      }
    }
  }
  // Guards against a wrong source path, which would otherwise let the scan pass while checking
  // nothing.
  EXPECT_GT(looked_at, 100u);
}

}  // namespace
}  // namespace vexlo
