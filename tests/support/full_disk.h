#pragma once
// A child process in which writes fail for want of room, for the checks of
// what a failed write leaves behind. Two ways to make one:
// - `tmpfs`: a small tmpfs mounted over a folder in a private mount
//   namespace (the rest of the machine never sees it), then filled to the
//   brim: new files can still be made, but nothing goes into them (ENOSPC);
// - `file_size_limit`: a file-size limit of 0 bytes for the child
//   (RLIMIT_FSIZE, with SIGXFSZ ignored): every write fails with EFBIG.
// Mounting needs the right to make a mount namespace; the size limit works
// wherever the first does not.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vexlo::test {

enum class FullDisk { tmpfs, file_size_limit };
std::string_view full_disk_name(FullDisk kind);

struct FullDiskRun {
  bool made = false;    // false: this kind cannot be made here (see `reason`)
  std::string reason;   // why not
  bool passed = false;  // the body ran and found nothing wrong
};

// Forks a child (the calling process must not run other threads yet) that
// prepares the full disk of `kind` over the empty folder `folder` and points
// TMPDIR at it, then runs `body` with a function that makes the disk full:
// the body sets up what it needs while writes still work, calls it, and then
// checks with the usual gtest assertions, whose failures the child prints.
// The child's verdict comes back in the result.
FullDiskRun run_with_full_disk(FullDisk kind, const std::filesystem::path& folder,
                               const std::function<void(const std::function<void()>& fill)>& body);

}  // namespace vexlo::test
