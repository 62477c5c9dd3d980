#include "platform/search_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/fs_at.h"
#include "support/test_env.h"

namespace vexlo::platform {
namespace {

// A file is read to its end whatever size it gives: those of /proc give 0,
// and a search of one found nothing in it (the file's text was never read).
TEST(SearchRead, AFileIsReadToItsEndWhateverSizeItGives) {
  const UniqueFd proc(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(proc.get(), 0);
  test::TempDir dir;
  test::write_file(dir / "four.txt", "abcd");
  const UniqueFd temp(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(temp.get(), 0);
  struct Case {
    int folder;
    const char* name;
    std::size_t max_bytes;
    int error;  // 0: read
    std::string begins;
  };
  const Case cases[] = {
      {proc.get(), "status", 1 << 20, 0, "Name:\t"},
      {proc.get(), "status", 16, EFBIG, ""},
      {temp.get(), "four.txt", 4, 0, "abcd"},
      {temp.get(), "four.txt", 3, EFBIG, ""},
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
TEST(SearchRead, AStopBetweenTwoReadsEndsTheRead) {
  const UniqueFd proc(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(proc.get(), 0);
  test::TempDir dir;
  test::write_file(dir / "four.txt", "abcd");
  const UniqueFd temp(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(temp.get(), 0);
  struct Case {
    int folder;
    const char* name;
    bool stops;
    std::string begins;  // empty: stopped
  };
  const Case cases[] = {
      {temp.get(), "four.txt", true, ""},
      {temp.get(), "four.txt", false, "abcd"},
      {proc.get(), "status", false, "Name:\t"},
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

}  // namespace
}  // namespace vexlo::platform
