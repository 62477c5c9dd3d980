#pragma once
// Reading many small files one after another, as a search does.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace vexlo::platform {

// The most one read of a searched file asks for.
inline constexpr std::size_t read_step_bytes = 65536;

// Reads the regular file `name` of the open folder `dir_fd` (a link there is
// never followed: ELOOP) of at most `max_bytes` into `buffer`, which is reused
// from call to call, to its end, whatever size the file gives (those of /proc
// give 0). The open never blocks. The error is the errno value (EINVAL for
// what is not a regular file, EISDIR for a folder, EFBIG for a larger file).
// `stop` is asked between two reads, so a file that gives its text a little
// at a time (some of FUSE do, a byte per read) is read only while its caller's
// bound holds: ECANCELED once it says true. No one read asks for more than
// read_step_bytes, so a slow file (a throttled disk, a network or FUSE file
// system) is asked between steps of a bounded size too.
std::expected<void, int> read_regular_file_into(int dir_fd, const char* name, std::size_t max_bytes,
                                                std::string& buffer, const std::function<bool()>& stop = {});

// Appends at most `max_bytes` more of the open file `fd` to `buffer`, in one
// read of at most read_step_bytes: how many bytes were added (0 at its end).
// For a file searched piece by piece, whose caller asks its bounds between
// two calls.
std::expected<std::size_t, int> read_more_into(int fd, std::size_t max_bytes, std::string& buffer);

}  // namespace vexlo::platform
