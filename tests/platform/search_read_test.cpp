#include "platform/search_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/fs_at.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {

// Two folders to read from: /proc/self, and a temporary one that holds
// "four.txt" ("abcd").
class SearchRead : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_ / "four.txt", "abcd");
    ASSERT_GE(proc_.get(), 0);
    ASSERT_GE(temp_.get(), 0);
  }

  const UniqueFd proc_{::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  test::TempDir dir_;
  const UniqueFd temp_{::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

// A file is read to its end whatever size it gives: those of /proc give 0,
// and a search of one found nothing in it (the file's text was never read).
TEST_F(SearchRead, AFileIsReadToItsEndWhateverSizeItGives) {
  struct Case {
    int folder;
    const char* name;
    std::size_t max_bytes;
    int error;  // 0: read
    std::string begins;
  };
  const Case cases[] = {
      {proc_.get(), "status", 1 << 20, 0, "Name:\t"},
      {proc_.get(), "status", 16, EFBIG, ""},
      {temp_.get(), "four.txt", 4, 0, "abcd"},
      {temp_.get(), "four.txt", 3, EFBIG, ""},
  };
  std::string buffer = "left from the last file";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.max_bytes));
    const auto read = read_regular_file_into(c.folder, c.name, c.max_bytes, buffer);
    if (c.error != 0) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(buffer.substr(0, c.begins.size()), c.begins);
    if (c.name == std::string("four.txt")) {
      EXPECT_EQ(buffer, "abcd");
    }
  }
}

// The caller's stop is asked between two reads of a file, never before the
// first: one that says true then ends the read with ECANCELED, short of the
// file's end; one that stays false leaves every file read whole, those of
// /proc too.
TEST_F(SearchRead, AStopBetweenTwoReadsEndsTheRead) {
  struct Case {
    int folder;
    const char* name;
    bool stops;
    std::string begins;  // empty: stopped
  };
  const Case cases[] = {
      {temp_.get(), "four.txt", true, ""},
      {temp_.get(), "four.txt", false, "abcd"},
      {proc_.get(), "status", false, "Name:\t"},
  };
  std::string buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.stops ? ", stopped" : ", never stopped"));
    int asked = 0;
    const std::function<bool()> stop = [&] {
      ++asked;
      return c.stops;
    };
    const auto read = read_regular_file_into(c.folder, c.name, 1 << 20, buffer, stop);
    EXPECT_GE(asked, 1);
    if (c.stops) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), ECANCELED);
      EXPECT_EQ(asked, 1);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(buffer.substr(0, c.begins.size()), c.begins);
    if (c.name == std::string("four.txt")) {
      EXPECT_EQ(buffer, "abcd");
    } else {
      EXPECT_TRUE(buffer.ends_with("\n")) << buffer;
    }
  }
}

// No read asks for more than a step, so the caller's stop is asked within a
// large file too: one read of a throttled disk or a slow network file system
// would otherwise take the whole file's time, the stop never asked.
TEST_F(SearchRead, AFileIsReadInStepsTheStopAskedBetween) {
  const std::string text(3 * read_step_bytes + 100, 'x');
  test::write_file(dir_.path() / "big.txt", text);
  int asked = 0;
  const std::function<bool()> stop = [&] {
    ++asked;
    return false;
  };
  std::string buffer;
  ASSERT_TRUE(read_regular_file_into(temp_.get(), "big.txt", 1 << 20, buffer, stop).has_value());
  EXPECT_EQ(buffer, text);
  EXPECT_GE(asked, 4);

  const UniqueFd fd(::open((dir_.path() / "big.txt").c_str(), O_RDONLY | O_CLOEXEC));
  std::string piece;
  const auto got = read_more_into(fd.get(), 1 << 20, piece);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, read_step_bytes);
  EXPECT_EQ(piece.size(), read_step_bytes);
}

}  // namespace
}  // namespace vexlo::platform
