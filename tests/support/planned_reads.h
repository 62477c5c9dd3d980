#pragma once
// Reads of one file as odd file systems give them: this test program's read
// is wrapped, and while a TricklingReads or a FailingReads lives (one at a
// time), the reads of an open file with the given name are counted and
// changed as it says. Every other read passes straight on.
#include <functional>
#include <string>

namespace vexlo::test {

// Each read of the file gives one byte at most, as some FUSE files do.
class TricklingReads {
 public:
  // `after_first` runs once, after the first read of the file.
  TricklingReads(std::string file_name, std::function<void()> after_first);
  ~TricklingReads();
  TricklingReads(const TricklingReads&) = delete;
  TricklingReads& operator=(const TricklingReads&) = delete;

  // How many reads of the file were made so far.
  int reads() const;
};

// The reads of the file after the first `passing` answer `error`, as a disk
// that fails partway through a file does.
class FailingReads {
 public:
  FailingReads(std::string file_name, int error, int passing);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // How many reads of the file failed so far.
  int failed() const;
};

}  // namespace vexlo::test
