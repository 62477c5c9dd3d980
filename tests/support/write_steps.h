#pragma once
// Another process's change at the worst moment of a write, and a file system
// that cannot rename in one step what a write asks: this test program's fsync, rename,
// renameat, renameat2, linkat, unlinkat and realpath are wrapped, and its opens (through the
// wrappers FailingOpens keeps); every call passes straight on unless one of
// these lives.
#include <functional>
#include <string>

namespace vexlo::test {

// The steps of a write through a temporary file, and the open of the file
// it takes the place of (after that file has been looked at).
enum class WriteStep {
  sync,          // the temporary file's fsync, before anything is renamed
  rename,        // the first renameat or renameat2 that moves the temporary file
  plain_rename,  // the first renameat (a rename that replaces what has the name)
  open,          // the first open or openat of a name that holds the name part
  remove,        // the first unlinkat of such a name: the file taken out of its place, once the new one is in
  resolve,       // the first realpath of a path that holds the name part (resolved to its links' ends)
  put_in_place,  // the first rename (the C library's, by two names) that moves the file
  link,          // the first linkat that gives the file a second name
};

// While it lives, the first `step` of a file whose name holds `name_part`
// first runs `action` (once), then does what it was asked.
class BeforeWriteStep {
 public:
  BeforeWriteStep(WriteStep step, std::string name_part, std::function<void()> action);
  ~BeforeWriteStep();
  BeforeWriteStep(const BeforeWriteStep&) = delete;
  BeforeWriteStep& operator=(const BeforeWriteStep&) = delete;

  bool ran() const;
};

// While it lives, renameat2 with any flag answers EINVAL, as a file system
// that cannot exchange two names or refuse to replace one does; without
// `links`, linkat answers EPERM too, as one that takes no second name.
class RenamesWithoutFlags {
 public:
  explicit RenamesWithoutFlags(bool links = true);
  ~RenamesWithoutFlags();
  RenamesWithoutFlags(const RenamesWithoutFlags&) = delete;
  RenamesWithoutFlags& operator=(const RenamesWithoutFlags&) = delete;
};

// While it lives (or until release()), every open or openat of a name
// that holds `name_part` waits, as on a file system that does not answer:
// for calls that must be under way at once.
class HeldOpens {
 public:
  explicit HeldOpens(std::string name_part);
  ~HeldOpens();
  HeldOpens(const HeldOpens&) = delete;
  HeldOpens& operator=(const HeldOpens&) = delete;

  // How many opens wait now.
  int waiting() const;
  // Lets every waiting open, and every later one, go on.
  void release();
};

// The planned action of a temporary file's fsync, if one is due: called by
// this test program's one fsync wrapper before the call goes on.
void before_fsync(int fd);

// The same for an open of `path`, called by the one open and openat wrapper.
void before_open(const char* path);
// Run by the wrapped rename.
void before_rename(const char* path);

}  // namespace vexlo::test
