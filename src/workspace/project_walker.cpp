#include "workspace/project_walker.h"

#include <cerrno>
#include <deque>

#include "base/os_error.h"
#include "platform/fs_at.h"
#include "workspace/ignore_rules.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// Larger ignore files are reported as unreadable rather than read.
constexpr std::size_t max_ignore_file_bytes = 4 * 1024 * 1024;

// The rules of one ignore file and the folder they belong to.
struct RuleSet {
  std::u32string base;  // the folder below the walked one, "" for the walked folder
  std::vector<IgnoreRule> rules;
};

// A folder being listed.
struct Frame {
  platform::UniqueFd fd;
  std::vector<platform::DirEntryInfo> entries;
  std::size_t index = 0;
  fs::path path;
  std::string relative;
  std::size_t depth = 0;
  std::size_t rule_sets_below = 0;  // rule sets that were there before this folder's own
};

// The folder returned last, entered on the next call unless skipped.
struct ToEnter {
  platform::UniqueFd fd;  // open already for the walked folder itself
  std::string name;       // opened from the top frame otherwise
  fs::path path;
  std::string relative;
  std::size_t depth = 0;
};

WalkItem error_item(fs::path path, std::string relative, std::size_t depth, int err) {
  return WalkItem{WalkKind::error, std::move(path), std::move(relative), depth, os_error_text(err)};
}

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

std::string join_relative(const std::string& base, const std::string& name) {
  return base.empty() ? name : base + "/" + name;
}

// Errors that mean "there is no such ignore file", not "it cannot be read".
bool is_absent(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EINVAL || err == EISDIR; }

}  // namespace

struct ProjectWalker::State {
  fs::path folder;
  bool started = false;
  std::vector<Frame> stack;
  std::vector<RuleSet> rule_sets;  // lowest precedence first
  std::optional<ToEnter> to_enter;
  std::deque<WalkItem> pending;

  // Reads one ignore file of a folder into a rule set; unreadable files come
  // as error items.
  void add_rules(int dir_fd, const std::string& name, const std::u32string& base, const fs::path& shown_path,
                 const std::string& shown_relative, std::size_t depth) {
    auto text = platform::read_regular_file_at(dir_fd, name, max_ignore_file_bytes);
    if (!text) {
      if (!is_absent(text.error())) pending.push_back(error_item(shown_path, shown_relative, depth, text.error()));
      return;
    }
    auto rules = parse_ignore_file(*text);
    if (!rules.empty()) rule_sets.push_back(RuleSet{base, std::move(rules)});
  }

  // Reads the ignore files of a folder being entered, lowest precedence first:
  // the repository's info/exclude, .gitignore, .ignore.
  void read_ignore_files(int dir_fd, const fs::path& path, const std::string& relative, std::size_t depth) {
    const std::u32string base = to_chars32(relative);
    const std::string prefix = relative.empty() ? "" : relative + "/";
    auto git = platform::entry_type_at(dir_fd, ".git");
    if (git && *git == platform::EntryType::directory) {
      // The folder is walked too, and its own failures reported there.
      auto git_fd = platform::open_subdir(dir_fd, ".git");
      auto info_fd = git_fd ? platform::open_subdir(git_fd->get(), "info")
                            : std::expected<platform::UniqueFd, int>(std::unexpected(ENOENT));
      if (info_fd) {
        add_rules(info_fd->get(), "exclude", base, path / ".git" / "info" / "exclude", prefix + ".git/info/exclude",
                  depth + 3);
      }
    }
    add_rules(dir_fd, ".gitignore", base, path / ".gitignore", prefix + ".gitignore", depth + 1);
    add_rules(dir_fd, ".ignore", base, path / ".ignore", prefix + ".ignore", depth + 1);
  }

  void enter(ToEnter dir) {
    if (!dir.fd.valid()) {
      auto opened = platform::open_subdir(stack.back().fd.get(), dir.name);
      if (!opened) {
        pending.push_back(error_item(dir.path, dir.relative, dir.depth, opened.error()));
        return;
      }
      dir.fd = std::move(*opened);
    }
    auto entries = platform::read_dir_entries(dir.fd.get());
    if (!entries) {
      pending.push_back(error_item(dir.path, dir.relative, dir.depth, entries.error()));
      return;
    }
    Frame frame;
    frame.rule_sets_below = rule_sets.size();
    read_ignore_files(dir.fd.get(), dir.path, dir.relative, dir.depth);
    frame.fd = std::move(dir.fd);
    frame.entries = std::move(*entries);
    frame.path = std::move(dir.path);
    frame.relative = std::move(dir.relative);
    frame.depth = dir.depth;
    stack.push_back(std::move(frame));
  }

  bool ignored(const std::string& relative, bool is_folder) const {
    const std::u32string path = to_chars32(relative);
    for (auto set = rule_sets.rbegin(); set != rule_sets.rend(); ++set) {
      // Every set belongs to the folder of this entry or one above it.
      const std::size_t skip = set->base.empty() ? 0 : set->base.size() + 1;
      const auto verdict = match_ignore_rules(set->rules, std::u32string_view(path).substr(skip), is_folder);
      if (verdict != IgnoreVerdict::none) return verdict == IgnoreVerdict::ignore;
    }
    return false;
  }

  std::optional<WalkItem> next() {
    if (!started) {
      started = true;
      auto fd = platform::open_dir(folder);
      if (!fd) return error_item(folder, "", 0, fd.error());
      to_enter = ToEnter{std::move(*fd), "", folder, "", 0};
      return WalkItem{WalkKind::folder, folder, "", 0, ""};
    }
    if (to_enter) {
      ToEnter folder_to_enter = std::move(*to_enter);
      to_enter.reset();
      enter(std::move(folder_to_enter));
    }
    for (;;) {
      if (!pending.empty()) {
        WalkItem item = std::move(pending.front());
        pending.pop_front();
        return item;
      }
      if (stack.empty()) return std::nullopt;
      Frame& top = stack.back();
      if (top.index == top.entries.size()) {
        rule_sets.resize(top.rule_sets_below);
        stack.pop_back();
        continue;
      }
      const platform::DirEntryInfo& entry = top.entries[top.index++];
      const WalkKind kind = kind_of(entry.type);
      std::string relative = join_relative(top.relative, entry.name);
      if (ignored(relative, kind == WalkKind::folder)) continue;
      WalkItem item{kind, top.path / entry.name, relative, top.depth + 1, ""};
      if (kind == WalkKind::folder) {
        to_enter = ToEnter{platform::UniqueFd(), entry.name, item.path, std::move(relative), item.depth};
      }
      return item;
    }
  }
};

ProjectWalker::ProjectWalker(fs::path folder) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
}
ProjectWalker::~ProjectWalker() = default;
ProjectWalker::ProjectWalker(ProjectWalker&&) noexcept = default;
ProjectWalker& ProjectWalker::operator=(ProjectWalker&&) noexcept = default;

std::optional<WalkItem> ProjectWalker::next() { return state_->next(); }

void ProjectWalker::skip_folder() { state_->to_enter.reset(); }

std::vector<WalkItem> project_walker(const fs::path& folder) {
  std::vector<WalkItem> items;
  ProjectWalker walker(folder);
  while (auto item = walker.next()) items.push_back(std::move(*item));
  return items;
}

}  // namespace vexlo
