#pragma once
// Opens that fail as the system fails them when it is short of descriptors
// (EMFILE) or the disk errs (EIO): this test program's openat (through
// which every file of the data folder is opened) is wrapped, and while a
// FailingOpens is alive, each open of a file with the given name answers
// the given error, up to the given number of times. Every other open passes
// straight on.
#include <string>

namespace vexlo::test {

class FailingOpens {
 public:
  // `times` < 0: every open of `file_name` fails while this lives. The first
  // `passing` opens of it pass before any fails (to tell whether a file is
  // opened more than so many times).
  FailingOpens(std::string file_name, int error, int times = 1, int passing = 0);
  ~FailingOpens();
  FailingOpens(const FailingOpens&) = delete;
  FailingOpens& operator=(const FailingOpens&) = delete;

  // How many opens failed so far.
  int failed() const;
};

}  // namespace vexlo::test
