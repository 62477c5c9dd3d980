#pragma once
// A file system that keeps neither a birth time nor a generation number for
// its files and folders (as FAT or many FUSE file systems): while a
// FilesWithoutBirth lives, this test program's statx answers no birth time
// and its ioctl refuses the generation number (ENOTTY); every call passes
// straight on otherwise.

namespace vexlo::test {

class FilesWithoutBirth {
 public:
  FilesWithoutBirth();
  ~FilesWithoutBirth();
  FilesWithoutBirth(const FilesWithoutBirth&) = delete;
  FilesWithoutBirth& operator=(const FilesWithoutBirth&) = delete;
};

}  // namespace vexlo::test
