#include "workspace/search_tools.h"

#include <re2/re2.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "command/answer_words.h"
#include "platform/fs_at.h"
#include "platform/search_read.h"
#include "workspace/glob.h"
#include "workspace/project_handles.h"
#include "workspace/project_walker.h"
#include "workspace/sandbox.h"
#include "workspace/search_regex.h"
#include "workspace/text_file.h"

namespace vexlo {

namespace {

struct GlobMatch {
  std::string path;
  std::int64_t modified_ns = 0;  // a time that cannot be read counts as 1970-01-01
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

std::string lossy(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : decode_utf8_lossy(bytes);
}

// How a searched folder's display path and a walk's relative path join.
std::string below(const std::string& base, std::string_view relative) {
  return base.empty() ? lossy(relative) : base + "/" + lossy(relative);
}

// The path of what a search's walk found at `relative` below the folder
// searched (`base`), the folder itself where it is empty.
std::string path_below(const std::string& base, std::string_view relative) {
  return relative.empty() ? (base.empty() ? std::string(".") : base) : below(base, relative);
}

// Paths an answer names in a note: how many there were, and the first few.
class NamedPaths {
 public:
  // Counts one more; `path_of` gives its path (written out as the answer
  // writes paths once it is cut), and is asked only while the first few are
  // named.
  template <class PathOf>
  void add(const PathOf& path_of) {
    if (count_++ >= max_skipped_paths_named) return;
    if (!named_.empty()) named_ += ", ";
    named_ += listed_text(end_of(path_of()));
  }
  // `message` filled with their number and paths, with its line end; empty
  // when there were none.
  std::string note(std::string_view message) const {
    if (count_ == 0) return {};
    const std::string more = count_ > max_skipped_paths_named ? ", …" : "";
    return fill(message, {to_text(static_cast<unsigned long long>(count_)), named_ + more}) + "\n";
  }

 private:
  // `path`, or its last max_named_path_bytes after "…" (from a character's
  // start); cut before it is written out, so that no escape is cut.
  static std::string end_of(std::string path) {
    if (path.size() <= max_named_path_bytes) return path;
    return "…" + path.substr(utf8_boundary_at_or_after(path, path.size() - max_named_path_bytes));
  }

  std::uint64_t count_ = 0;
  std::string named_;
};

// The folders whose contents a search's walk left out, named in its answer.
struct FoldersLeftOut {
  NamedPaths closed;        // could not be opened, listed or found again
  NamedPaths rules_unread;  // an ignore file of theirs could not be read

  // Counts the folder of the walk's error item `item`, below the folder
  // searched (shown as `base`).
  void add(const WalkEntry& item, const std::string& base) {
    (item.ignore_file ? rules_unread : closed).add([&] { return path_below(base, item.relative); });
  }
  std::string note() const {
    return closed.note(search_folders_left_out_message) + rules_unread.note(search_rules_unread_message);
  }
};

// How common each byte is in source code and text (0 the rarest), counted
// over C headers, JavaScript, Python and prose.
// clang-format off
constexpr std::array<std::uint8_t, 256> byte_rank = {
    0, 34, 61, 52, 35, 36, 37, 1, 2, 197, 245, 3, 66, 96, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47, 62, 48, 53, 54, 49, 50, 56, 63,
    255, 167, 209, 204, 161, 153, 171, 205, 236, 237, 231, 169, 235, 208, 230, 215,
    219, 213, 203, 189, 186, 199, 183, 177, 181, 195, 211, 207, 172, 214, 184, 166,
    164, 217, 192, 223, 202, 232, 200, 190, 178, 222, 165, 185, 221, 201, 225, 224,
    216, 163, 220, 238, 228, 191, 182, 170, 196, 175, 160, 194, 180, 193, 137, 250,
    198, 246, 218, 244, 242, 254, 239, 229, 234, 249, 179, 226, 243, 233, 251, 247,
    241, 173, 248, 252, 253, 240, 212, 206, 210, 227, 174, 188, 176, 187, 131, 55,
    158, 155, 156, 151, 132, 104, 84, 103, 135, 92, 100, 143, 130, 99, 77, 112,
    108, 78, 79, 80, 122, 126, 88, 106, 119, 123, 97, 89, 134, 139, 129, 105,
    110, 128, 76, 95, 111, 86, 83, 118, 125, 124, 87, 91, 82, 121, 101, 109,
    145, 136, 107, 114, 115, 142, 93, 94, 148, 90, 117, 127, 149, 141, 147, 116,
    4, 5, 81, 157, 138, 133, 57, 51, 58, 60, 59, 64, 69, 6, 72, 71,
    168, 159, 7, 8, 9, 10, 11, 68, 67, 65, 12, 13, 14, 15, 16, 17,
    74, 70, 150, 162, 120, 154, 146, 140, 113, 98, 85, 144, 152, 102, 18, 75,
    73, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
};
// clang-format on
// A byte at least this common is no faster to look for than the whole text.
constexpr std::uint8_t common_byte_rank = 230;

// Finds the required text by its rarest byte first, then its second rarest.
class RequiredText {
 public:
  explicit RequiredText(std::string text) : text_(std::move(text)) {
    const auto rank = [&](std::size_t i) { return byte_rank[static_cast<unsigned char>(text_[i])]; };
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (rank(i) < rank(rare_)) rare_ = i;
    }
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (i != rare_ && (second_ == rare_ || rank(i) < rank(second_))) second_ = i;
    }
  }

  bool empty() const { return text_.empty(); }

  // The first occurrence in [begin, end), or nullptr.
  const char* find(const char* begin, const char* end) const {
    const auto size = static_cast<std::ptrdiff_t>(text_.size());
    if (end - begin < size) return nullptr;
    if (byte_rank[static_cast<unsigned char>(text_[rare_])] >= common_byte_rank) {
      return static_cast<const char*>(
          ::memmem(begin, static_cast<std::size_t>(end - begin), text_.data(), text_.size()));
    }
    const char* last_start = end - size;
    for (const char* p = begin + rare_; p <= last_start + static_cast<std::ptrdiff_t>(rare_);) {
      p = static_cast<const char*>(std::memchr(p, text_[rare_], static_cast<std::size_t>(last_start + rare_ + 1 - p)));
      if (p == nullptr) return nullptr;
      const char* start = p - rare_;
      if (start[second_] == text_[second_] && std::memcmp(start, text_.data(), text_.size()) == 0) return start;
      ++p;
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::size_t rare_ = 0;
  std::size_t second_ = 0;  // rare_ itself for a text of one byte
};

// What one search may still do, and why it stopped early, if it did.
class SearchBudget {
 public:
  explicit SearchBudget(const SearchBounds& bounds)
      : bounds_(bounds), until_(std::chrono::steady_clock::now() + bounds.time) {}
  SearchBudget(const SearchBudget&) = delete;
  SearchBudget& operator=(const SearchBudget&) = delete;

  // Counts an entry visited, or bytes read; false once a bound is passed or
  // the turn stopped.
  bool visit() {
    ++entries_;
    return check();
  }
  bool read(std::uint64_t bytes) {
    bytes_ += bytes;
    return check();
  }
  bool check() {
    if (!cut_.empty()) return false;
    if (bounds_.stop && bounds_.stop->load()) {
      cut_ = "tur durduruldu";
    } else if (entries_ > bounds_.entries) {
      pass_entries();
    } else if (bytes_ > bounds_.bytes) {
      cut_ = fill("okunan bayt sınırına ({} bayt) ulaşıldı", {to_text(static_cast<unsigned long long>(bounds_.bytes))});
    } else if (std::chrono::steady_clock::now() >= until_) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bounds_.time).count();
      cut_ = fill("süre sınırına ({} sn) ulaşıldı", {to_text(static_cast<long long>(seconds))});
    }
    return cut_.empty();
  }
  bool ended() const { return !cut_.empty(); }
  // True once a bound is passed or the turn stopped (check() as a stop),
  // for the work within one entry: its match against the ignore rules, the
  // reads of one file.
  const std::function<bool()>& stop() const { return stop_; }
  // A walk of `folder`, the one `target` names, within this budget: bounded
  // in the names it reads, and ended between any two of them, left out by
  // the ignore files or not, once a bound passes or the turn stops. The
  // ignore files of the folders above it, from the project's root down,
  // apply as in a search of the root.
  ProjectWalker walk(platform::UniqueFd folder, const OpenProject& project, const ReadTarget& target) {
    ProjectWalker walker(std::move(folder), bounds_.entries);
    walker.stop_when(stop_);
    if (!target.name.empty()) {
      std::vector<std::string> names = target.parents;
      names.push_back(target.name);
      walker.apply_rules_from(open_project_root(project), std::move(names));
    }
    return walker;
  }
  // The walk's next entry below the folder searched (shown as `base`),
  // counted as visited; none at the walk's end or once a bound is passed or
  // the turn stopped. The folder searched is no entry of its own, nor is
  // what the walk could not read (it reads no name): a folder whose
  // contents it left out is named in `left_out`. The end of the walk is no
  // entry past the bound.
  std::optional<WalkEntry> next(ProjectWalker& walker, const std::string& base, FoldersLeftOut& left_out) {
    while (check()) {
      auto item = walker.next();
      if (!item) return std::nullopt;
      if (item->is_error()) left_out.add(*item, base);
      if (item->depth == 0 || item->is_error()) continue;
      if (!visit()) return std::nullopt;
      return item;
    }
    return std::nullopt;
  }
  // Ends the search at its bound of entries, which the walk met first in the
  // names it read (ProjectWalker::cut), unless it ended already.
  void pass_entries() {
    if (cut_.empty()) {
      cut_ = fill("bakılan dosya ve klasör sınırına ({}) ulaşıldı",
                  {to_text(static_cast<unsigned long long>(bounds_.entries))});
    }
  }
  // The note of an early end, with its line end; empty when there was none.
  std::string note() const { return cut_.empty() ? std::string() : fill(search_cut_message, {cut_}) + "\n"; }

 private:
  const SearchBounds& bounds_;
  std::chrono::steady_clock::time_point until_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::string cut_;
  std::function<bool()> stop_ = [this] { return !check(); };
};

// Lines tried for the required text in one file before a search whose
// candidates come too close together goes on with the expression alone.
constexpr std::size_t candidates_before_check = 64;
constexpr std::size_t min_bytes_per_candidate = 512;

// The answer being built; search() appends one file's reported lines and sets
// `stopped` when a limit ends the whole search.
struct GrepState {
  const RE2& re;
  RequiredText required;  // a text every match holds, or empty
  std::uint64_t limit;
  std::string answer;
  std::uint64_t lines = 0;
  std::uint64_t files = 0;
  bool stopped = false;

  // Whether `text` holds the required text anywhere.
  bool holds_required(std::string_view text) const {
    return required.find(text.data(), text.data() + text.size()) != nullptr;
  }

  // `shown` gives the file's path as the answer writes it; it is asked for at
  // the first reported line. `first_line`: the number of the text's first
  // line; `counted_file`: whether the file has been counted among those
  // with a match (a file searched piece by piece is counted once).
  template <class Name>
  void search(std::string_view text, const Name& shown, std::uint64_t first_line, bool& counted_file) {
    std::uint64_t line_no = first_line;
    std::size_t counted_to = 0;  // newlines before this offset are counted in line_no
    std::size_t pos = 0;         // start of the next line to search
    bool filtered = !required.empty();
    std::size_t candidates = 0;
    const re2::StringPiece whole(text.data(), text.size());
    while (pos <= text.size()) {
      std::size_t line_start = 0;
      std::size_t line_end = 0;
      if (filtered) {
        // Only a line that holds the required text can match.
        const char* hit = required.find(text.data() + pos, text.data() + text.size());
        if (hit == nullptr) return;
        const auto at = static_cast<std::size_t>(hit - text.data());
        const void* before = ::memrchr(text.data() + pos, '\n', at - pos);
        line_start =
            before == nullptr ? pos : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
        const void* after = std::memchr(text.data() + at, '\n', text.size() - at);
        line_end =
            after == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(after) - text.data());
        if (!re.Match(whole, line_start, line_end, RE2::UNANCHORED, nullptr, 0)) {
          if (line_end == text.size()) return;
          pos = line_end + 1;
          // Candidates that come thick and fast cost more than they save.
          if (++candidates >= candidates_before_check && pos / candidates < min_bytes_per_candidate) filtered = false;
          continue;
        }
      } else {
        re2::StringPiece match;
        if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) return;
        const auto start = static_cast<std::size_t>(match.data() - text.data());
        line_start = start;
        while (line_start > pos && text[line_start - 1] != '\n') --line_start;
        const std::size_t nl = text.find('\n', start);
        line_end = nl == std::string_view::npos ? text.size() : nl;
      }
      if (lines >= limit) {
        stopped = true;
        return;
      }
      line_no += static_cast<std::uint64_t>(std::count(text.data() + counted_to, text.data() + line_start, '\n'));
      counted_to = line_start;
      // The answer's bound holds for the line about to be added, however long
      // its path: one that would pass it ends the search.
      const std::string& name = shown();
      const std::string number = to_text(static_cast<unsigned long long>(line_no));
      const std::string_view line =
          cut_chars(trim_end(text.substr(line_start, line_end - line_start)), max_grep_line_chars);
      if (answer.size() + name.size() + number.size() + line.size() + 4 > max_grep_answer_bytes) {
        stopped = true;
        return;
      }
      if (!counted_file) {
        ++files;
        counted_file = true;
      }
      answer += name;
      answer += ':';
      answer += number;
      answer += ": ";
      answer += line;
      answer += '\n';
      ++lines;
      if (line_end == text.size()) return;
      pos = line_end + 1;
    }
  }
};

}  // namespace

std::expected<std::string, std::string> glob_tool(const OpenProject& project, std::string_view pattern,
                                                  std::string_view path, const SearchBounds& bounds) {
  auto target = resolve_read_target(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto folder = open_target_folder(*target);
  if (!folder && (folder.error() == ENOTDIR || folder.error() == ELOOP)) {
    return std::unexpected(std::string("Arama yolu bir klasör değil."));
  }
  const std::string prepared = prepare_glob(pattern);
  if (prepared.empty()) return std::unexpected(std::string("Boş desen."));
  auto matcher = GlobMatcher::compile(prepared, true);
  if (!matcher) return std::unexpected("Geçersiz glob deseni: " + matcher.error());

  const std::string base = display_path(project.root, target->path);
  std::vector<GlobMatch> found;
  std::uint64_t more = 0;
  std::size_t listed_bytes = 0;
  bool stopped = false;
  SearchBudget budget(bounds);
  FoldersLeftOut left_out;
  ProjectWalker walker = budget.walk(folder ? std::move(*folder) : platform::UniqueFd(), project, *target);
  while (auto item = budget.next(walker, base, left_out)) {
    if (item->kind != WalkKind::file) continue;
    const bool hit = is_valid_utf8(item->relative) ? matcher->matches(item->relative)
                                                   : matcher->matches(decode_utf8_lossy(item->relative));
    if (!hit) continue;
    if (found.size() == max_glob_results) {
      ++more;
      continue;
    }
    // The listed paths stay within the answer's bound, however long one is.
    std::string shown = below(base, item->relative);
    const std::size_t line_bytes = listed_text(shown).size() + 1;
    if (listed_bytes + line_bytes > max_glob_answer_bytes) {
      stopped = true;
      break;
    }
    listed_bytes += line_bytes;
    const auto st = platform::stat_at(item->folder, std::string(item->name));
    found.push_back(GlobMatch{std::move(shown), st ? st->modified_ns : 0});
  }
  if (walker.cut()) budget.pass_entries();
  const std::string notes = budget.note() + left_out.note();
  if (found.empty() && !stopped) {
    return notes.empty() ? std::string("Eşleşen dosya yok.") : "Eşleşen dosya yok.\n" + notes;
  }
  std::sort(found.begin(), found.end(), [](const GlobMatch& a, const GlobMatch& b) {
    if (a.modified_ns != b.modified_ns) return a.modified_ns > b.modified_ns;
    return a.path < b.path;
  });
  std::string answer;
  for (const GlobMatch& m : found) {
    answer += listed_text(m.path);
    answer += '\n';
  }
  if (stopped) {
    answer += fill("[{} eşleşme{}]", {to_text(static_cast<unsigned long long>(found.size())), search_stop_suffix});
    answer += '\n';
  } else if (more > 0) {
    answer += fill("[{} eşleşme daha var; deseni daraltın]", {to_text(static_cast<unsigned long long>(more))});
    answer += '\n';
  }
  return answer + notes;
}

std::expected<std::string, std::string> grep_files(const OpenProject& project, const GrepArgs& args) {
  auto target = resolve_read_target(project, args.path.value_or(""));
  if (!target) return std::unexpected(std::move(target.error()));
  auto re = compile_search_regex(args.pattern, args.case_insensitive);
  if (!re) return std::unexpected("Geçersiz düzenli ifade: " + re.error());
  std::optional<GlobMatcher> include;
  if (args.include && !trim_white_space(*args.include).empty()) {
    auto compiled = GlobMatcher::compile(prepare_glob(*args.include), false);
    if (!compiled) return std::unexpected("Geçersiz include deseni: " + compiled.error());
    include = std::move(*compiled);
  }
  const std::uint64_t limit = !args.max_results        ? max_grep_results
                              : *args.max_results == 0 ? 1
                                                       : std::min(*args.max_results, max_grep_results);

  // The required text speeds up a search with letter case; folded case has
  // other texts to look for, so that search reads every line.
  std::string required = args.case_insensitive ? std::string() : required_text(args.pattern);
  if (required.find("\uFFFD") != std::string::npos) required.clear();
  GrepState state{**re, RequiredText(std::move(required)), limit, {}, 0, 0, false};
  SearchBudget budget(args.bounds);
  NamedPaths skipped;   // files over max_grep_file_bytes, not searched
  NamedPaths unopened;  // files that could not be opened or read
  int alone_error = 0;  // why the one file asked for could not be read
  std::string in_part;  // why the one file asked for was searched only in part
  FoldersLeftOut left_out;
  std::string content;  // one buffer for every file
  // Searches one file's whole text (lossily decoded where it is not UTF-8).
  const auto search_text = [&](std::string_view text, const auto& name_for_answer, std::uint64_t first_line,
                               bool& counted) {
    // No line of a text without the required text can match, whatever its
    // bytes: a lossy decoding only adds U+FFFD, which the text never holds.
    if (!state.required.empty() && !state.holds_required(text)) return;
    if (is_valid_utf8(text)) {
      state.search(text, name_for_answer, first_line, counted);
    } else {
      state.search(decode_utf8_lossy(text), name_for_answer, first_line, counted);
    }
  };
  // Searches a file of any size piece by piece, each piece ending at a line
  // end, within the search's bounds. Why it was not searched, or empty. A
  // read that fails before any of its text was searched refuses the file as
  // a failed read of a small one does; one that fails later leaves what was
  // found, and the answer says the file was searched only in part.
  const auto search_pieces = [&](int folder, const char* name, const auto& name_for_answer) -> std::string {
    auto file = platform::open_regular_file_at(folder, name);
    if (!file) {
      alone_error = file.error();
      return {};
    }
    std::string piece;
    std::uint64_t first_line = 1;
    bool counted = false;
    bool first = true;
    bool searched = false;  // a piece of the text was searched
    while (!state.stopped) {
      const auto got = platform::read_more_into(file->fd.get(), grep_piece_bytes, piece);
      if (!got) {
        if (searched) {
          in_part = std::string(read_failed_word) + tool_os_error_text(got.error());
        } else {
          alone_error = got.error();
        }
        return {};
      }
      if (!budget.read(*got)) return {};
      if (first && looks_binary(piece)) return "ikili bir dosya";
      first = false;
      std::size_t end = *got == 0 ? piece.size() : piece.rfind('\n');
      bool mid_line = false;  // the piece ends inside a line the next one goes on with
      if (end == std::string::npos) {
        if (piece.size() < max_grep_file_bytes) continue;  // a long line: read on to its end
        end = piece.size();                                // past the bound: searched as it is
        mid_line = true;
      }
      const std::string_view text(piece.data(), end);
      search_text(text, name_for_answer, first_line, counted);
      searched = true;
      first_line += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + (mid_line ? 0 : 1);
      if (*got == 0) break;
      piece.erase(0, std::min(end + 1, piece.size()));
    }
    return {};
  };
  // Searches the file `name` of `folder`; `path_of` gives its display path.
  // `alone`: it is the one file asked for, searched whatever its size.
  const auto search_file = [&](int folder, const char* name, const auto& path_of, bool alone) -> std::string {
    std::optional<std::string> path;
    if (include) {
      path = path_of();
      if (!include->matches(*path)) return {};
    }
    std::string shown;
    const auto name_for_answer = [&]() -> const std::string& {
      if (shown.empty()) shown = listed_text(path ? *path : path_of());
      return shown;
    };
    const auto read = platform::read_regular_file_into(folder, name, max_grep_file_bytes, content, budget.stop());
    if (!read) {
      // Its reads were cut by a bound or the turn's stop, which the answer
      // names: the file is neither unread nor without a match.
      if (budget.ended()) return {};
      const auto path_for_note = [&] { return path ? *path : path_of(); };
      if (read.error() == EFBIG) {
        if (alone) return search_pieces(folder, name, name_for_answer);
        skipped.add(path_for_note);
      } else if (alone) {
        alone_error = read.error();
      } else {
        unopened.add(path_for_note);
      }
      return {};
    }
    if (!budget.read(content.size())) return {};
    if (looks_binary(content)) return {};
    bool counted = false;
    search_text(content, name_for_answer, 1, counted);
    return {};
  };

  const std::string base = display_path(project.root, target->path);
  const auto st = platform::stat_at(target->folder.get(), target->name);
  std::string not_searched;
  if (st && st->type == platform::EntryType::regular && !target->name.empty()) {
    not_searched = search_file(
        target->folder.get(), target->name.c_str(), [&] { return base; }, true);
  } else if (st && st->type == platform::EntryType::other && !target->name.empty()) {
    // A FIFO, socket or device asked for on its own path is never read: the
    // answer says what it is rather than that nothing matched.
    not_searched = "bir " + std::string(special_kind_text(st->special));
  } else if (auto folder = open_target_folder(*target);
             folder || (folder.error() != ENOTDIR && folder.error() != ELOOP)) {
    // A folder that does not open is named as one the walk could not read.
    ProjectWalker walker = budget.walk(folder ? std::move(*folder) : platform::UniqueFd(), project, *target);
    while (!state.stopped) {
      auto item = budget.next(walker, base, left_out);
      if (!item) break;
      if (item->kind != WalkKind::file) continue;
      search_file(
          item->folder, item->name.data(), [&] { return below(base, item->relative); }, false);
    }
    if (walker.cut()) budget.pass_entries();
  }

  // A file asked for on its own path that cannot be read is refused as a
  // read of it would be, rather than said to hold no match.
  if (alone_error != 0) {
    return std::unexpected(alone_error == ELOOP ? std::string(not_a_file_text)
                                                : std::string(read_failed_word) + tool_os_error_text(alone_error));
  }
  std::string notes =
      budget.note() + skipped.note(grep_skipped_message) + unopened.note(grep_unopened_message) + left_out.note();
  if (!not_searched.empty()) notes += fill(grep_not_searched_message, {listed_text(base), not_searched}) + "\n";
  if (!in_part.empty()) notes += fill(grep_searched_in_part_message, {listed_text(base), in_part}) + "\n";
  if (state.lines == 0 && !state.stopped) {
    return notes.empty() ? std::string("Eşleşme yok.") : "Eşleşme yok.\n" + notes;
  }
  state.answer += fill("[{} eşleşme, {} dosya{}]", {to_text(static_cast<unsigned long long>(state.lines)),
                                                    to_text(static_cast<unsigned long long>(state.files)),
                                                    state.stopped ? search_stop_suffix : ""});
  state.answer += '\n';
  return std::move(state.answer) + notes;
}

}  // namespace vexlo
