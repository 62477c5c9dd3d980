/*
 * Turns a project's files and folders into plain-text answers. read_file_tool resolves the path
 * and reads the file's text, then numbered_window numbers that text's lines from a 1-based offset.
 * The window is bounded in lines, in characters per line and in answer bytes, and ends with a note
 * naming the offset to go on from. list_dir_tool resolves and opens the folder and reads up to
 * max_names of its names. It looks up the kind and size of each entry that is not a folder or
 * link, then lists folders before the other entries, each group sorted case-insensitively. Notes
 * at the end count the entries left out, those that could not be looked at, and names left unread.
 */
#include "workspace/read_tools.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs_at.h"
#include "workspace/project_handles.h"
#include "workspace/sandbox.h"
#include "workspace/text_file.h"

namespace vexlo {

namespace {

// Right-aligns a line number in at least six columns; longer numbers stay whole, so 42 becomes
// four spaces and "42" while 1234567 keeps all seven digits.
std::string pad_number(std::uint64_t n) {
  std::string digits = to_text(static_cast<unsigned long long>(n));
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), ' ');
  return digits;
}

// s / unit with one digit after the point, an exact half going to even.
std::string tenths_text(std::uint64_t s, std::uint64_t unit) {
  // Rounds in integers only: for s=1536 and unit=1024, whole is 1, frac is 5120, tenths is 10+5=15
  // and rest is 0, giving "1.5".
  const std::uint64_t whole = s / unit;
  const std::uint64_t frac = (s % unit) * 10;
  std::uint64_t tenths = whole * 10 + frac / unit;
  const std::uint64_t rest = frac % unit;
  if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 == 1)) ++tenths;
  return to_text(static_cast<unsigned long long>(tenths / 10)) + "." +
         to_text(static_cast<unsigned long long>(tenths % 10));
}

// One line of a listing with the key it is sorted by; lines are kept whole and compared by key.
struct Listed {
  std::string line;
  std::string key;  // the line's lower-case form, the sort key
};

}  // namespace

// Below 1024 the exact count is shown, then KB up to one MB less a byte; 1048575 rounds through
// tenths_text to "1024.0 KB".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return to_text(static_cast<unsigned long long>(bytes)) + " B";
  if (bytes < 1'048'576) return tenths_text(bytes, 1024) + " KB";
  return tenths_text(bytes, 1'048'576) + " MB";
}

std::expected<std::string, std::string> numbered_window(std::string_view text, std::optional<std::uint64_t> offset,
                                                        std::optional<std::uint64_t> limit) {
  // Returned before text.back() below, which needs at least one byte.
  if (text.empty()) return std::string("(boş dosya)");
  const auto newlines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  // A last line without a newline still counts, and a final newline opens no extra line: "a\nb"
  // and "a\nb\n" both have two lines.
  const std::uint64_t line_count = newlines + (text.back() == '\n' ? 0 : 1);
  // Offsets are 1-based; both an absent offset and 0 mean the first line.
  const std::uint64_t first = offset.value_or(0) == 0 ? 1 : *offset;
  // An offset equal to the line count is allowed and shows just the last line.
  if (first > line_count) {
    return std::unexpected(
        fill("offset ({}) dosyanın satır sayısından ({}) büyük.",
             {to_text(static_cast<unsigned long long>(first)), to_text(static_cast<unsigned long long>(line_count))}));
  }
  // An absent limit gives default_read_lines, a limit of 0 gives one line, and any other limit is
  // capped at max_read_lines.
  const std::uint64_t window = !limit ? default_read_lines : *limit == 0 ? 1 : std::min(*limit, max_read_lines);

  // Start of line `first`.
  std::size_t pos = 0;
  // Since first is at most line_count, each of these first-1 searches finds a newline, so pos
  // never comes from npos.
  for (std::uint64_t n = 1; n < first; ++n) pos = text.find('\n', pos) + 1;

  std::string answer;
  std::uint64_t shown = 0;
  while (shown < window && first + shown <= line_count) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // For a last line without a newline, pos moves to the end so the loop's next test ends it.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Removes one carriage return so CRLF files show the same as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const CutLine cut = cut_line(line, max_read_line_chars);
    std::string entry = pad_number(first + shown);
    entry += '\t';
    entry += cut.text;
    if (cut.cut) entry += " …[satır kısaltıldı]";
    entry += '\n';
    // An entry that would push the answer past max_read_answer_bytes is not added at all; the note
    // gives the count of lines shown, and the continuation note below is skipped.
    if (answer.size() + entry.size() > max_read_answer_bytes) {
      answer += fill("[çıktı sınırı: {} satırdan sonra kesildi; offset/limit kullanın]",
                     {to_text(static_cast<unsigned long long>(shown))});
      answer += '\n';
      return answer;
    }
    answer += entry;
    ++shown;
  }
  const std::uint64_t last = first - 1 + shown;
  if (last < line_count) {
    answer +=
        fill("[{} satırdan {}-{} gösterildi; devamı için offset={} kullanın]",
             {to_text(static_cast<unsigned long long>(line_count)), to_text(static_cast<unsigned long long>(first)),
              to_text(static_cast<unsigned long long>(last)), to_text(static_cast<unsigned long long>(last + 1))});
    answer += '\n';
  }
  return answer;
}

// Errors from resolving and from reading are passed on unchanged.
std::expected<std::string, std::string> read_file_tool(const OpenProject& project, std::string_view path,
                                                       std::optional<std::uint64_t> offset,
                                                       std::optional<std::uint64_t> limit) {
  auto target = resolve_read_target(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto text = read_text_file_at(target->folder.get(), target->name);
  if (!text) return std::unexpected(std::move(text.error()));
  return numbered_window(text->text, offset, limit);
}

std::expected<std::string, std::string> list_dir_tool(const OpenProject& project, std::string_view path,
                                                      std::size_t max_names) {
  auto target = resolve_read_target(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto folder = open_target_folder(*target);
  if (!folder) {
    // Both codes give the same not-a-folder refusal; any other failure gives the system's error
    // text.
    if (folder.error() == ENOTDIR || folder.error() == ELOOP) {
      return std::unexpected(std::string("Bu bir klasör değil."));
    }
    return std::unexpected("Listelenemedi: " + tool_os_error_text(folder.error()));
  }
  // read_dir_entries sets this false when it stopped at max_names; the header then says "at
  // least", and a closing note names the limit.
  bool complete = true;
  auto entries = platform::read_dir_entries(folder->get(), max_names, complete);
  if (!entries) return std::unexpected("Listelenemedi: " + tool_os_error_text(entries.error()));

  std::vector<Listed> folders;
  std::vector<Listed> files;
  std::size_t unseen = 0;  // names read that could not be looked at since
  for (const platform::DirEntryInfo& entry : *entries) {
    const std::string name = listed_text(decode_utf8_lossy(entry.name));
    platform::EntryType type = entry.type;
    std::uint64_t size = 0;
    platform::SpecialKind special = platform::SpecialKind::none;
    // Folders and links are taken by their listed type; every other entry is looked up, and the
    // type found there replaces the listed one.
    if (type != platform::EntryType::directory && type != platform::EntryType::symlink) {
      const auto st = platform::stat_at(folder->get(), entry.name);
      if (!st) {  // gone since, or in a folder whose names cannot be looked at: counted, not shown
        ++unseen;
        continue;
      }
      type = st->type;
      special = st->special;
      if (type == platform::EntryType::regular) size = st->size;
    }
    const bool is_folder = type == platform::EntryType::directory;
    // A FIFO, socket or device is said to be one, not shown as an empty file.
    std::string line = type == platform::EntryType::symlink ? name + "  (bağlantı)"
                       : is_folder                          ? name + "/"
                       : type == platform::EntryType::regular
                           ? name + "  (" + size_text(size) + ")"
                           : name + "  (" + std::string(special_kind_text(special)) + ")";
    // The key lower-cases the whole line, suffix included, so case does not decide the order.
    std::string key = to_lower(line);
    (is_folder ? folders : files).push_back(Listed{std::move(line), std::move(key)});
  }

  // A stable sort keeps the read order of lines whose keys are equal.
  const auto by_key = [](const Listed& a, const Listed& b) { return a.key < b.key; };
  std::stable_sort(folders.begin(), folders.end(), by_key);
  std::stable_sort(files.begin(), files.end(), by_key);

  // The count is of the names read, those that could not be looked at too,
  // so that it never falls below the names the note says were read.
  const std::size_t total = folders.size() + files.size();
  // The header counts entries->size(), unseen names included, while total counts only the lines
  // built.
  const std::string shown_path = listed_text(display_path(project.root, target->path));
  std::string answer =
      fill(complete ? "{}/ ({} öğe)" : "{}/ (en az {} öğe)",
           {shown_path.empty() ? "." : shown_path, to_text(static_cast<unsigned long long>(entries->size()))});
  answer += '\n';
  std::size_t listed = 0;
  // Folders come first; once listed reaches max_listed_entries the inner loop breaks on every
  // later group too, so at most that many lines are added.
  for (const auto* group : {&folders, &files}) {
    for (const Listed& item : *group) {
      if (listed == max_listed_entries) break;
      answer += item.line;
      answer += '\n';
      ++listed;
    }
  }
  // The empty note depends on names read, not on lines shown, so a folder whose every name was
  // unseen gets only the unseen note.
  if (entries->empty()) {
    answer += "(boş klasör)\n";
  } else if (total > max_listed_entries) {
    answer += fill("[{} öğe daha gösterilmedi]", {to_text(static_cast<unsigned long long>(total - listed))});
    answer += '\n';
  }
  if (unseen > 0) {
    answer += fill("[{} öğeye bakılamadı]", {to_text(static_cast<unsigned long long>(unseen))});
    answer += '\n';
  }
  // Written whenever reading stopped early, even when every name read was listed.
  if (!complete) {
    answer += fill("[klasörün yalnızca {} adı okundu; başkaları da var]",
                   {to_text(static_cast<unsigned long long>(max_names))});
    answer += '\n';
  }
  return answer;
}

}  // namespace vexlo
