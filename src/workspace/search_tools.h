#pragma once
// The glob and grep tools: files by a glob on their paths, newest first, and
// lines that match a regular expression in the project's text files.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/app_state.h"

namespace vexlo {

inline constexpr std::size_t max_glob_results = 500;
inline constexpr std::size_t max_grep_file_bytes = 2'097'152;
inline constexpr std::uint64_t max_grep_results = 300;
inline constexpr std::size_t max_grep_answer_bytes = 100'000;
inline constexpr std::size_t max_grep_line_chars = 300;
// A glob answer stops as grep's does: at a further match once its paths are
// longer than this.
inline constexpr std::size_t max_glob_answer_bytes = max_grep_answer_bytes;
// Ends the note of a search that stopped at a limit.
inline constexpr std::string_view search_stop_suffix = "; sınıra ulaşıldı, aramayı daraltın";

// tool_glob after the project lookup.
std::expected<std::string, std::string> glob_tool(const OpenProject& project, std::string_view pattern,
                                                  std::string_view path);

struct GrepArgs {
  std::string pattern;
  std::optional<std::string> path;
  std::optional<std::string> include;
  bool case_insensitive = false;
  std::optional<std::uint64_t> max_results;
};

// The grep answer, or a refusal.
std::expected<std::string, std::string> grep_files(const OpenProject& project, const GrepArgs& args);

}  // namespace vexlo
