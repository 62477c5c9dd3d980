#pragma once
// A file that gives its text a byte per read, as some FUSE files do: this
// test program's read is wrapped, and while a TricklingReads lives, each read
// of an open file with the given name gives one byte at most and is counted.
// Every other read passes straight on.
#include <functional>
#include <string>

namespace vexlo::test {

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

}  // namespace vexlo::test
