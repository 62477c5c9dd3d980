#include "workspace/project_walker.h"

#include <algorithm>
#include <cerrno>
#include <deque>

#include "base/os_error.h"
#include "platform/search_read.h"
#include "workspace/ignore_rules.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// Larger ignore files are reported as unreadable rather than read.
constexpr std::size_t max_ignore_file_bytes = 4 * 1024 * 1024;
// Folders kept open at once. Those further up the walk are closed, and opened
// again when the walk comes back to them.
constexpr std::size_t max_open_folders = 64;

// The rules of one ignore file and where the path below its folder starts in
// the walk's character path.
struct RuleSet {
  std::size_t base = 0;
  std::vector<IgnoreRule> rules;
  std::size_t bytes = 0;  // their ignore_rule_bytes
};

// A folder being listed.
struct Frame {
  platform::UniqueFd fd;      // closed while the folder is far up the walk
  platform::FileIdentity id;  // taken when it is closed, checked when it is opened again
  std::vector<platform::DirEntryInfo> entries;
  std::size_t index = 0;
  std::size_t prefix = 0;           // length of the walk's path up to this folder's "/" (0 for the walked folder)
  std::size_t prefix32 = 0;         // the same in characters
  std::size_t rule_sets_below = 0;  // rule sets that were there before this folder's own
};

struct ErrorItem {
  std::string relative;
  std::size_t depth = 0;
  std::string error;
  bool ignore_file = false;  // the error is one of the folder's ignore files'
};

WalkKind kind_of(platform::EntryType type) {
  switch (type) {
    case platform::EntryType::directory:
      return WalkKind::folder;
    case platform::EntryType::regular:
      return WalkKind::file;
    case platform::EntryType::symlink:
      return WalkKind::link;
    case platform::EntryType::other:
      break;
  }
  return WalkKind::other;
}

// Errors that mean "there is no such ignore file", not "it cannot be read":
// anything else standing at its name (a folder, a link, a FIFO) is one that
// cannot be read.
bool is_absent(int err) { return err == ENOENT || err == ENOTDIR; }

// Why a folder of the repository's (".git", its "info") did not open from
// `parent` with `err`, or 0 when there is none: nothing at its name, or a
// plain file (".git" is one in worktrees and submodules). A link there is
// never followed, so the exclude file behind it cannot be read.
int repository_folder_error(int parent, const char* name, int err) {
  if (err == ENOENT) return 0;
  auto type = platform::entry_type_at(parent, name);
  if (!type) return type.error() == ENOENT ? 0 : type.error();
  if (*type == platform::EntryType::regular) return 0;
  return *type == platform::EntryType::symlink ? ELOOP : err;
}

}  // namespace

struct ProjectWalker::State {
  platform::UniqueFd start;
  int start_error = 0;
  bool started = false;
  bool enter_start = false;             // the walked folder is entered on the next call
  std::optional<std::string> to_enter;  // the folder returned last, entered on the next call
  std::vector<Frame> stack;
  std::size_t lowest_open = 0;     // frames below this one have their folder closed
  std::vector<RuleSet> rule_sets;  // lowest precedence first
  std::deque<ErrorItem> pending;
  ErrorItem shown_error;  // the error item returned last
  std::string path;       // the path of the item returned last, below the walked folder
  std::u32string path32;  // the same in characters, as far as the ignore rules need it
  std::size_t names_left = std::numeric_limits<std::size_t>::max();  // names the walk may still read
  bool cut = false;                                                  // a folder was left unread past them
  std::size_t rule_bytes_left = max_walk_rule_bytes;                 // memory the rules may still take
  std::function<bool()> stop;                                        // asked before each name looked at
  bool stopped = false;
  // Asks `stop`; its true ends the walk there, and is kept in `stopped`.
  bool stop_now() {
    if (stop && stop()) stopped = true;
    return stopped;
  }
  // `stop` as asked between two reads of an ignore file (one of FUSE may
  // give a byte per read).
  const std::function<bool()> read_stop = [this] { return stop_now(); };
  std::string ignore_text;  // the ignore file read last; its memory serves the next
  // The folder whose ignore files apply first, and the names below it that
  // lead to the walked folder (none: only the walked folder's own apply).
  std::expected<platform::UniqueFd, int> above_root = platform::UniqueFd();
  std::vector<std::string> above_names;

  void add_error(std::string relative, std::size_t depth, int err) {
    pending.push_back(ErrorItem{std::move(relative), depth, os_error_text(err), false});
  }

  WalkEntry error_entry(ErrorItem item) {
    shown_error = std::move(item);
    const std::string_view relative = shown_error.relative;
    const std::size_t slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    const bool ignore_file = shown_error.ignore_file;
    return WalkEntry{WalkKind::error, relative, name, shown_error.depth, -1, shown_error.error, ignore_file};
  }

  // Reads one ignore file of a folder into a rule set. Why it is there but
  // cannot be read, or 0; ECANCELED, with `stopped` set, when the stop cut
  // its read. A file whose rules would pass the walk's bound (ENOMEM), or
  // one of whose rules holds too many "*" to be matched (E2BIG), is one
  // that cannot be read: none of its rules would hold.
  int add_rules(int dir_fd, const char* name, std::size_t base) {
    const auto read = platform::read_regular_file_into(dir_fd, name, max_ignore_file_bytes, ignore_text, read_stop);
    if (stopped) return ECANCELED;
    if (!read) return is_absent(read.error()) ? 0 : read.error();
    auto rules = parse_ignore_file(ignore_text, rule_bytes_left);
    std::size_t bytes = 0;
    for (const IgnoreRule& rule : rules) bytes += ignore_rule_bytes(rule);
    if (bytes > rule_bytes_left) return ENOMEM;
    if (std::ranges::any_of(rules, has_too_many_stars)) return E2BIG;
    rule_bytes_left -= bytes;
    if (!rules.empty()) rule_sets.push_back(RuleSet{base, std::move(rules), bytes});
    return 0;
  }

  // Drops the rule sets past the first `keep`, giving back their memory.
  void drop_rule_sets(std::size_t keep) {
    for (std::size_t i = keep; i < rule_sets.size(); ++i) rule_bytes_left += rule_sets[i].bytes;
    rule_sets.resize(keep);
  }

  // Reads the ignore files of a folder being entered, lowest precedence first:
  // the repository's info/exclude, .gitignore, .ignore. `path32` ends with
  // the folder's "/" (or holds only the folders above the walked one, for
  // the walked folder). Why one of them cannot be read, naming it in `name`,
  // or 0.
  int read_ignore_files(int dir_fd, std::string_view& name) {
    const std::size_t base = path32.size();
    int err = 0;
    // The repository's folders are walked too, and their own failures
    // reported there; one that is there but does not open here leaves the
    // exclude file unread.
    name = ".git/info/exclude";
    if (auto git_fd = platform::open_subdir(dir_fd, ".git"); !git_fd) {
      err = repository_folder_error(dir_fd, ".git", git_fd.error());
    } else if (auto info_fd = platform::open_subdir(git_fd->get(), "info"); !info_fd) {
      err = repository_folder_error(git_fd->get(), "info", info_fd.error());
    } else {
      err = add_rules(info_fd->get(), "exclude", base);
    }
    for (const char* file : {".gitignore", ".ignore"}) {
      if (err != 0) break;
      name = file;
      err = add_rules(dir_fd, file, base);
    }
    return err;
  }

  // Reads the ignore files of the folders from `above_root` down to the
  // walked folder, that folder left out, as the walk would have on its way
  // there from `above_root`, and leaves their path in `path32`. False, with
  // an error item for the walked folder, when one of them cannot be read, a
  // folder on the way does not open, or the way does not lead to the walked
  // folder.
  bool read_rules_above() {
    if (above_names.empty()) return true;
    if (!above_root) {
      add_error("", 0, above_root.error());
      return false;
    }
    platform::UniqueFd folder = std::move(*above_root);
    for (std::size_t i = 0; i < above_names.size(); ++i) {
      if (stop_now()) return false;
      std::string_view name;
      if (const int err = read_ignore_files(folder.get(), name); err != 0) {
        if (stopped) return false;
        std::string up;
        for (std::size_t k = i; k < above_names.size(); ++k) up += "../";
        pending.push_back(ErrorItem{"", 0, up + std::string(name) + ": " + os_error_text(err), true});
        return false;
      }
      auto next = platform::open_subdir(folder.get(), above_names[i]);
      if (!next) {
        add_error("", 0, next.error());
        return false;
      }
      folder = std::move(*next);
      append_chars32(above_names[i], path32);
      path32 += U'/';
    }
    auto reached = platform::identity_of(folder.get());
    auto walked = platform::identity_of(start.get());
    if (!reached || !walked || *reached != *walked) {
      add_error("", 0, ENOENT);
      return false;
    }
    return true;
  }

  // Lists a folder whose path (with its "/") is in `path` and `path32`.
  void push_frame(platform::UniqueFd fd, std::size_t depth) {
    bool complete = true;
    auto entries = platform::read_dir_entries(fd.get(), names_left, complete);
    if (!entries) {
      add_error(path.substr(0, path.empty() ? 0 : path.size() - 1), depth, entries.error());
      return;
    }
    names_left -= entries->size();
    cut = cut || !complete;
    Frame frame;
    frame.rule_sets_below = rule_sets.size();
    std::string_view name;
    if (const int err = read_ignore_files(fd.get(), name); err != 0) {
      drop_rule_sets(frame.rule_sets_below);
      // A read the stop cut is no error: the walk ends there.
      if (stopped) return;
      pending.push_back(ErrorItem{path.substr(0, path.empty() ? 0 : path.size() - 1), depth,
                                  std::string(name) + ": " + os_error_text(err), true});
      return;
    }
    frame.fd = std::move(fd);
    frame.entries = std::move(*entries);
    frame.prefix = path.size();
    frame.prefix32 = path32.size();
    stack.push_back(std::move(frame));
    // Keeps the open folders within the budget: the one furthest up is closed.
    while (stack.size() - lowest_open > max_open_folders) {
      Frame& far = stack[lowest_open++];
      far.id = platform::identity_of(far.fd.get()).value_or(platform::FileIdentity{});
      far.fd = platform::UniqueFd();
    }
  }

  void enter(const std::string& name) {
    const Frame& top = stack.back();
    const std::size_t depth = stack.size();
    path.resize(top.prefix);
    path += name;
    auto opened = platform::open_subdir(top.fd.get(), name);
    if (!opened) {
      add_error(path, depth, opened.error());
      return;
    }
    path += '/';
    path32.resize(top.prefix32);
    append_chars32(name, path32);
    path32 += U'/';
    push_frame(std::move(*opened), depth);
  }

  // Leaves the top folder. The folder below it on the stack is opened again
  // from the one left when it was closed: through "..", checked to be the
  // very folder it was. One that cannot be found again is reported as an
  // error item and its remaining entries are left out.
  void pop() {
    platform::UniqueFd below = std::move(stack.back().fd);
    drop_rule_sets(stack.back().rule_sets_below);
    stack.pop_back();
    if (stack.empty() || stack.size() - 1 >= lowest_open) return;
    lowest_open = stack.size() - 1;
    Frame& folder = stack.back();
    int err = ENOENT;
    if (below.valid()) {
      auto up = platform::open_subdir(below.get(), "..");
      if (up) {
        auto id = platform::identity_of(up->get());
        if (id && *id == folder.id) {
          folder.fd = std::move(*up);
          return;
        }
      } else {
        err = up.error();
      }
    }
    if (folder.index < folder.entries.size()) {
      add_error(path.substr(0, folder.prefix == 0 ? 0 : folder.prefix - 1), stack.size() - 1, err);
      folder.index = folder.entries.size();
    }
  }

  // Whether the ignore rules leave the entry out; nothing when `stop` said
  // true while they were matched.
  std::optional<bool> ignored(const Frame& top, const std::string& name, bool is_folder) {
    path32.resize(top.prefix32);
    append_chars32(name, path32);
    const std::u32string_view chars = path32;
    MatchStop match_stop(stop);
    for (auto set = rule_sets.rbegin(); set != rule_sets.rend(); ++set) {
      // Every set belongs to the folder of this entry or one above it.
      const auto verdict = match_ignore_rules(set->rules, chars.substr(set->base), is_folder, match_stop);
      if (match_stop.stopped()) return std::nullopt;
      if (verdict != IgnoreVerdict::none) return verdict == IgnoreVerdict::ignore;
    }
    return false;
  }

  std::optional<WalkEntry> next() {
    if (stopped) return std::nullopt;
    if (!started) {
      started = true;
      if (!start.valid()) return error_entry(ErrorItem{"", 0, os_error_text(start_error), false});
      enter_start = true;
      return WalkEntry{WalkKind::folder, "", "", 0, -1, ""};
    }
    if (enter_start) {
      enter_start = false;
      path.clear();
      path32.clear();
      if (read_rules_above()) {
        push_frame(std::move(start), 0);
      } else {
        drop_rule_sets(0);
      }
    } else if (to_enter) {
      const std::string name = std::move(*to_enter);
      to_enter.reset();
      enter(name);
    }
    for (;;) {
      if (stopped) return std::nullopt;
      if (!pending.empty()) {
        ErrorItem item = std::move(pending.front());
        pending.pop_front();
        return error_entry(std::move(item));
      }
      if (stack.empty()) return std::nullopt;
      Frame& top = stack.back();
      if (top.index == top.entries.size()) {
        pop();
        continue;
      }
      if (stop_now()) return std::nullopt;
      const platform::DirEntryInfo& entry = top.entries[top.index++];
      const WalkKind kind = kind_of(entry.type);
      if (!rule_sets.empty()) {
        const std::optional<bool> left_out = ignored(top, entry.name, kind == WalkKind::folder);
        if (!left_out) {
          stopped = true;
          return std::nullopt;
        }
        if (*left_out) continue;
      }
      path.resize(top.prefix);
      path += entry.name;
      if (kind == WalkKind::folder) to_enter = entry.name;
      const std::string_view relative = path;
      return WalkEntry{kind, relative, relative.substr(top.prefix), stack.size(), top.fd.get(), ""};
    }
  }
};

ProjectWalker::ProjectWalker(const fs::path& folder) : state_(std::make_unique<State>()) {
  auto fd = platform::open_dir(folder);
  if (fd) {
    state_->start = std::move(*fd);
  } else {
    state_->start_error = fd.error();
  }
}

ProjectWalker::ProjectWalker(platform::UniqueFd folder, std::size_t max_names, std::size_t max_rule_bytes)
    : state_(std::make_unique<State>()) {
  state_->start = std::move(folder);
  state_->start_error = EBADF;
  state_->names_left = max_names;
  state_->rule_bytes_left = max_rule_bytes;
}

ProjectWalker::~ProjectWalker() = default;
ProjectWalker::ProjectWalker(ProjectWalker&&) noexcept = default;
ProjectWalker& ProjectWalker::operator=(ProjectWalker&&) noexcept = default;

std::optional<WalkEntry> ProjectWalker::next() { return state_->next(); }

void ProjectWalker::skip_folder() {
  state_->enter_start = false;
  state_->to_enter.reset();
}

void ProjectWalker::apply_rules_from(std::expected<platform::UniqueFd, int> root, std::vector<std::string> names) {
  state_->above_root = std::move(root);
  state_->above_names = std::move(names);
}

void ProjectWalker::stop_when(std::function<bool()> stop) { state_->stop = std::move(stop); }

bool ProjectWalker::cut() const { return state_->cut; }

std::vector<WalkItem> project_walker(const fs::path& folder) {
  std::vector<WalkItem> items;
  ProjectWalker walker(folder);
  while (auto item = walker.next()) {
    items.push_back(WalkItem{item->kind, std::string(item->relative), item->depth, std::string(item->error)});
  }
  return items;
}

}  // namespace vexlo
