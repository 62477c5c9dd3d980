#pragma once
// The glob and grep tools: files by a glob on their paths, newest first, and
// lines that match a regular expression in the project's text files.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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
// A glob answer's paths stay within this as grep's lines do: a match whose
// line would pass it ends the search, which says so.
inline constexpr std::size_t max_glob_answer_bytes = max_grep_answer_bytes;
// Ends the note of a search that stopped at a limit.
inline constexpr std::string_view search_stop_suffix = "; sınıra ulaşıldı, aramayı daraltın";

// How far one glob or grep goes: it stops at the first of these bounds (or
// at a stop of its turn) and says so, so that no search of a huge tree holds
// a thread for long.
inline constexpr std::uint64_t max_search_entries = 100'000;    // names read from folders, ignored ones too
inline constexpr std::uint64_t max_search_bytes = 268'435'456;  // bytes read (256 MiB)
inline constexpr std::chrono::seconds max_search_time{20};
struct SearchBounds {
  std::uint64_t entries = max_search_entries;
  std::uint64_t bytes = max_search_bytes;
  std::chrono::steady_clock::duration time = max_search_time;
  // Raised when the turn that asked is stopped; none: never.
  std::shared_ptr<const std::atomic<bool>> stop;
};
// The note of a search that a bound or a stop ended early; {} says which.
inline constexpr std::string_view search_cut_message =
    "[arama yarıda kesildi: {}; sonuç eksik olabilir, aramayı daraltın]";
// A folder's files over max_grep_file_bytes are not searched but named:
// their number, the first few paths.
inline constexpr std::string_view grep_skipped_message = "[skipped: {} files over 2 MiB: {}]";
inline constexpr std::size_t max_skipped_paths_named = 5;
// Files that could not be opened or read (refused, gone since the folder was
// listed) are named the same way rather than taken as holding no match.
inline constexpr std::string_view grep_unopened_message = "[{} dosya açılamadığından aranmadı: {}]";
// A path named in such a note longer than this keeps only its end, after
// "…", so that the note stays small however deep the folders go.
inline constexpr std::size_t max_named_path_bytes = 240;
// Folders a glob or grep could not open or list (or find again on its way
// back), whose contents it did not search, are named as well: their number,
// the first few paths.
inline constexpr std::string_view search_folders_left_out_message = "[{} klasör açılamadığından aranmadı: {}]";
// Folders one of whose ignore files could not be read are not searched at
// all (what those rules leave out is not known) and are named too.
inline constexpr std::string_view search_rules_unread_message =
    "[{} klasör, yok sayma dosyası okunamadığından aranmadı: {}]";
// A file asked for on its own path that was not searched: its path, why.
inline constexpr std::string_view grep_not_searched_message = "[\"{}\" aranmadı: {}]";
// Such a file whose read failed after part of it was searched: its path, why.
inline constexpr std::string_view grep_searched_in_part_message = "[\"{}\" yalnızca bir kısmı arandı: {}]";
// A file searched on its own path is read piece by piece whatever its size.
inline constexpr std::size_t grep_piece_bytes = 1'048'576;

// tool_glob after the project lookup.
std::expected<std::string, std::string> glob_tool(const OpenProject& project, std::string_view pattern,
                                                  std::string_view path, const SearchBounds& bounds = {});

struct GrepArgs {
  std::string pattern;
  std::optional<std::string> path;
  std::optional<std::string> include;
  bool case_insensitive = false;
  std::optional<std::uint64_t> max_results;
  SearchBounds bounds = {};
};

// The grep answer, or a refusal.
std::expected<std::string, std::string> grep_files(const OpenProject& project, const GrepArgs& args);

}  // namespace vexlo
