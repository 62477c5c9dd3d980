#pragma once
// File calls that fail as the system fails them when it is short of
// descriptors (EMFILE), the disk errs (EIO) or is full (ENOSPC): this test
// program's open, openat, stat, lstat, write, fsync and rename (through which the
// files of the data folder are opened, looked at, written, flushed and put
// in place) are wrapped, and while a FailingCalls is alive, each such call
// on a file with the given name answers the given error, up to the given
// number of times. Every other call passes straight on.
#include <string>

namespace vexlo::test {

// The calls that can be made to fail. A write or flush is known by the
// name of its open file; a rename by either of its two names. `lstat` is the
// look at a name that does not follow a link.
enum class FileCall { open, stat, lstat, write, fsync, rename };

class FailingCalls {
 public:
  // `times` < 0: every such call on `file_name` fails while this lives. The
  // first `passing` such calls pass before any fails (to tell whether a file
  // is opened more than so many times).
  FailingCalls(FileCall call, std::string file_name, int error, int times = 1, int passing = 0);
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

  // How many calls failed so far.
  int failed() const;
};

// Opens of `file_name` that fail.
class FailingOpens : public FailingCalls {
 public:
  FailingOpens(std::string file_name, int error, int times = 1, int passing = 0)
      : FailingCalls(FileCall::open, std::move(file_name), error, times, passing) {}
};

}  // namespace vexlo::test
