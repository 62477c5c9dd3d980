#pragma once
// Reading many small files one after another, as a search does.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vexlo::platform {

// Reads the regular file `path` (links followed) of at most `max_bytes` into
// `buffer`, which is reused from call to call. The open never blocks; what
// the file holds beyond the size it had when opened is not read. The error is
// the errno value (EINVAL for what is not a regular file, EISDIR for a
// folder, EFBIG for a larger file).
std::expected<void, int> read_regular_file_into(const std::filesystem::path& path, std::size_t max_bytes,
                                                std::string& buffer);

}  // namespace vexlo::platform
