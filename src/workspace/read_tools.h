#pragma once
// The read and list tools: a numbered window of a text file's lines and the
// listing of one folder, as plain text for the model.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/app_state.h"

namespace vexlo {

inline constexpr std::uint64_t default_read_lines = 2'000;
inline constexpr std::uint64_t max_read_lines = 10'000;
inline constexpr std::size_t max_read_line_chars = 2'000;
inline constexpr std::size_t max_read_answer_bytes = 100'000;
inline constexpr std::size_t max_listed_entries = 500;

// The numbered window of `text` (a file's text as read_text_file gives it),
// or the refusal for an offset past the last line.
std::expected<std::string, std::string> numbered_window(std::string_view text, std::optional<std::uint64_t> offset,
                                                        std::optional<std::uint64_t> limit);

// "512 B", "1.5 KB", "3.0 MB": one digit after the point, halves to even.
std::string size_text(std::uint64_t bytes);

// tool_read_file after the project lookup.
std::expected<std::string, std::string> read_file_tool(const OpenProject& project, std::string_view path,
                                                       std::optional<std::uint64_t> offset,
                                                       std::optional<std::uint64_t> limit);

// The names of a folder a listing reads at most: one of millions is listed
// as far as these reach, and the answer says it holds more.
inline constexpr std::size_t max_listing_names = 100'000;

// tool_list_dir after the project lookup (an absent path names the root).
std::expected<std::string, std::string> list_dir_tool(const OpenProject& project, std::string_view path,
                                                      std::size_t max_names = max_listing_names);

}  // namespace vexlo
