#pragma once
// File-system calls with the durability the stores need.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo::platform {

// Creates or empties `path` (mode 0600 for a new file), writes all of `data`
// (retrying interrupted writes), flushes it to the disk and closes it.
// The error is the errno value.
std::expected<void, int> write_file_synced(const std::filesystem::path& path, std::string_view data);

// Renames `from` over `to`, then flushes the folder entry.
std::expected<void, int> rename_synced(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Reads a whole regular file. The error is the errno value.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

// Creates `dir` and its missing parents with mode 0700.
std::expected<void, int> create_private_dirs(const std::filesystem::path& dir);

}  // namespace vexlo::platform
