#include "workspace/search_tools.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/search_read.h"
#include "workspace/glob.h"
#include "workspace/project_walker.h"
#include "workspace/sandbox.h"
#include "workspace/search_regex.h"
#include "workspace/text_file.h"

namespace vexlo {

namespace fs = std::filesystem;

namespace {

struct GlobMatch {
  std::string path;
  fs::file_time_type modified;
};

// `line` without its trailing white space (Unicode White_Space, CR included).
std::string_view trim_end(std::string_view line) {
  if (line.empty()) return line;
  const auto last = static_cast<unsigned char>(line.back());
  if (last < 0x80 && last != ' ' && (last < '\t' || last > '\r')) return line;  // the common case
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.empty()) return trimmed;
  return line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
}

// The answer being built; search() appends one file's reported lines and sets
// `stopped` when a limit ends the whole search.
struct GrepState {
  const RE2& re;
  std::uint64_t limit;
  std::string answer;
  std::uint64_t lines = 0;
  std::uint64_t files = 0;
  bool stopped = false;

  // `shown` gives the file's display path; it is asked for at the first match.
  template <class Name>
  void search(std::string_view text, const Name& shown) {
    bool counted_file = false;
    std::uint64_t line_no = 1;
    std::size_t counted_to = 0;  // newlines before this offset are counted in line_no
    std::size_t pos = 0;         // start of the next line to search
    re2::StringPiece match;
    while (pos <= text.size()) {
      if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, &match, 1)) {
        return;
      }
      if (lines >= limit || answer.size() > max_grep_answer_bytes) {
        stopped = true;
        return;
      }
      const auto start = static_cast<std::size_t>(match.data() - text.data());
      line_no += static_cast<std::uint64_t>(std::count(text.data() + counted_to, text.data() + start, '\n'));
      counted_to = start;
      std::size_t line_start = start;
      while (line_start > pos && text[line_start - 1] != '\n') --line_start;
      const std::size_t nl = text.find('\n', start);
      const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
      if (!counted_file) {
        ++files;
        counted_file = true;
      }
      const std::string_view line = trim_end(text.substr(line_start, line_end - line_start));
      answer += shown();
      answer += ':';
      answer += to_text(static_cast<unsigned long long>(line_no));
      answer += ": ";
      answer += cut_chars(line, max_grep_line_chars);
      answer += '\n';
      ++lines;
      if (line_end == text.size()) return;
      pos = line_end + 1;
    }
  }
};

}  // namespace

std::expected<std::string, std::string> glob_tool(const OpenProject& project, std::string_view pattern,
                                                  std::string_view path) {
  auto resolved = resolve_existing_path(project, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::error_code ec;
  if (!fs::is_directory(*resolved, ec)) return std::unexpected(std::string("Arama yolu bir klasör değil."));
  const std::string prepared = prepare_glob(pattern);
  if (prepared.empty()) return std::unexpected(std::string("Boş desen."));
  auto matcher = GlobMatcher::compile(prepared, true);
  if (!matcher) return std::unexpected("Geçersiz glob deseni: " + matcher.error());

  const fs::file_time_type unknown_time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});
  std::vector<GlobMatch> found;
  std::uint64_t more = 0;
  ProjectWalker walker(*resolved);
  while (auto item = walker.next()) {
    if (item->kind != WalkKind::file) continue;
    const bool hit = is_valid_utf8(item->relative) ? matcher->matches(item->relative)
                                                   : matcher->matches(decode_utf8_lossy(item->relative));
    if (!hit) continue;
    if (found.size() == max_glob_results) {
      ++more;
      continue;
    }
    std::error_code time_ec;
    fs::file_time_type modified = fs::last_write_time(item->path, time_ec);
    if (time_ec) modified = unknown_time;
    found.push_back(GlobMatch{display_path(project.root, item->path), modified});
  }
  if (found.empty()) return std::string("Eşleşen dosya yok.");
  std::sort(found.begin(), found.end(), [](const GlobMatch& a, const GlobMatch& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
  std::string answer;
  for (const GlobMatch& m : found) {
    answer += m.path;
    answer += '\n';
  }
  if (more > 0) {
    answer += fill("[{} eşleşme daha var; deseni daraltın]", {to_text(static_cast<unsigned long long>(more))});
    answer += '\n';
  }
  return answer;
}

std::expected<std::string, std::string> grep_files(const OpenProject& project, const GrepArgs& args) {
  auto resolved = resolve_existing_path(project, args.path.value_or(""));
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto re = compile_search_regex(args.pattern, args.case_insensitive);
  if (!re) return std::unexpected("Geçersiz düzenli ifade: " + re.error());
  std::optional<GlobMatcher> include;
  if (args.include && !trim_white_space(*args.include).empty()) {
    auto compiled = GlobMatcher::compile(prepare_glob(*args.include), false);
    if (!compiled) return std::unexpected("Geçersiz include deseni: " + compiled.error());
    include = std::move(*compiled);
  }
  const std::uint64_t limit =
      !args.max_results ? max_grep_results : *args.max_results == 0 ? 1 : std::min(*args.max_results, max_grep_results);

  GrepState state{**re, limit, {}, 0, 0, false};
  std::string content;  // one buffer for every file
  const auto search_file = [&](const fs::path& file) {
    std::optional<std::string> shown;
    if (include) {
      shown = display_path(project.root, file);
      if (!include->matches(*shown)) return;
    }
    if (!platform::read_regular_file_into(file, max_grep_file_bytes, content) || looks_binary(content)) return;
    const auto name = [&]() -> const std::string& {
      if (!shown) shown = display_path(project.root, file);
      return *shown;
    };
    if (is_valid_utf8(content)) {
      state.search(content, name);
    } else {
      state.search(decode_utf8_lossy(content), name);
    }
  };

  std::error_code ec;
  if (fs::is_regular_file(*resolved, ec)) {
    search_file(*resolved);
  } else {
    ProjectWalker walker(*resolved);
    while (!state.stopped) {
      auto item = walker.next();
      if (!item) break;
      if (item->kind == WalkKind::file) search_file(item->path);
    }
  }

  if (state.lines == 0) return std::string("Eşleşme yok.");
  state.answer += fill("[{} eşleşme, {} dosya{}]",
                       {to_text(static_cast<unsigned long long>(state.lines)),
                        to_text(static_cast<unsigned long long>(state.files)),
                        state.stopped ? "; sınıra ulaşıldı, aramayı daraltın" : ""});
  state.answer += '\n';
  return std::move(state.answer);
}

}  // namespace vexlo
