#include "store/json_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "command/answer_words.h"
#include "platform/data_folder_lock.h"
#include "platform/fs.h"
#include "store/bucket_files.h"

namespace vexlo {
namespace fs = std::filesystem;

std::shared_ptr<std::timed_mutex> PathLocks::lock_for(const fs::path& path) {
  std::lock_guard guard(mutex_);
  auto& slot = locks_[path];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::timed_mutex>();
    slot = lock;
  }
  // Drop entries whose documents nobody is writing any more.
  if (locks_.size() > prune_at_) {
    std::erase_if(locks_, [](const auto& e) { return e.second.expired(); });
    prune_at_ = std::max<std::size_t>(256, 2 * locks_.size());
  }
  return lock;
}

std::expected<void, std::string> PathLocks::may_write(const fs::path& path) const {
  if (!data_folder_) return {};
  // Documents elsewhere (the window's place, in the configuration folder)
  // are not the lock's.
  const fs::path& dir = data_folder_->dir();
  if (std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first != dir.end()) return {};
  if (auto ok = data_folder_->before_write(); !ok) {
    return std::unexpected(file_failure(FileStep::write, data_folder_->dir(), ok.error()));
  }
  // Written through the folder held, whose name is short, a document whose
  // own name is too long for the system would be there and never be read.
  if (!platform::name_fits(path)) return std::unexpected(file_failure(FileStep::write, path, ENAMETOOLONG));
  return no_link_on_the_way(path);
}

std::expected<void, std::string> PathLocks::no_link_on_the_way(const fs::path& path) const {
  if (!data_folder_) return {};
  // No folder on the way from the data folder held is a link: a write
  // through one would land in a folder elsewhere, whose lock is not held.
  const fs::path& dir = data_folder_->dir();
  fs::path named = dir;
  fs::path folder = through_held(dir);
  const fs::path way = path.parent_path();
  auto [in_dir, part] = std::mismatch(dir.begin(), dir.end(), way.begin(), way.end());
  for (; in_dir == dir.end() && part != way.end(); ++part) {
    named /= *part;
    folder /= *part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec) break;
    if (fs::is_symlink(status)) return std::unexpected(file_failure(FileStep::write, named, ENOTDIR));
  }
  return {};
}

std::expected<platform::UniqueFd, std::string> PathLocks::held_folder(const fs::path& path) const {
  if (!data_folder_) return platform::UniqueFd();
  const fs::path& dir = data_folder_->dir();
  if (std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first != dir.end()) return platform::UniqueFd();
  const fs::path folder = path.parent_path();
  auto opened = platform::open_beneath(through_held(dir), through_held(folder), O_RDONLY | O_DIRECTORY);
  if (!opened)
    return std::unexpected(file_failure(FileStep::write, folder, opened.error() == ELOOP ? ENOTDIR : opened.error()));
  return std::move(*opened);
}

bool PathLocks::still_in_held(const fs::path& path, int folder) const {
  if (!data_folder_) return true;
  const fs::path& dir = data_folder_->dir();
  const fs::path named = path.parent_path();
  if (named == dir) return true;
  // The folder itself is what its name must still lead to: one renamed
  // within the data folder (another made at its name) keeps the folder
  // above it, and what was written into it is at another name.
  const auto expected = platform::open_beneath(through_held(dir), through_held(named), O_RDONLY | O_DIRECTORY);
  if (!expected) return false;
  const auto found = platform::identity_of(folder);
  const auto held = platform::identity_of(expected->get());
  return found && held && *found == *held;
}

fs::path PathLocks::through_held(const fs::path& path) const {
  return data_folder_ ? data_folder_->through_held(path) : path;
}

std::string PathLocks::named(std::string text) const {
  return data_folder_ ? data_folder_->named(std::move(text)) : text;
}

bool PathLocks::first_look(const fs::path& path) {
  std::lock_guard guard(mutex_);
  return looked_at_.insert(path).second;
}

void PathLocks::look_again(const fs::path& path) {
  std::lock_guard guard(mutex_);
  looked_at_.erase(path);
}

void PathLocks::keep_notice(const std::string& folder, json notice) {
  std::lock_guard guard(mutex_);
  kept_notices_[folder] = std::move(notice);
}

std::optional<json> PathLocks::take_notice(const std::string& folder) {
  std::lock_guard guard(mutex_);
  const auto it = kept_notices_.find(folder);
  if (it == kept_notices_.end()) return std::nullopt;
  json notice = std::move(it->second);
  kept_notices_.erase(it);
  return notice;
}

bool PathLocks::told_once(const std::string& folder, std::string_view record) {
  std::lock_guard guard(mutex_);
  auto& told = told_records_[folder];
  if (told == record) return false;
  told = record;
  return true;
}

bool PathLocks::was_told(const std::string& folder, std::string_view record) {
  std::lock_guard guard(mutex_);
  const auto it = told_records_.find(folder);
  return it != told_records_.end() && it->second == record;
}

bool PathLocks::forget_told(const std::string& folder, std::string_view record) {
  std::lock_guard guard(mutex_);
  const auto it = told_records_.find(folder);
  if (it == told_records_.end() || it->second != record) return false;
  told_records_.erase(it);
  return true;
}

std::string file_failure(FileStep step, const fs::path& path, int error) {
  const std::string_view what = step == FileStep::read          ? read_failed_word
                                : step == FileStep::write       ? write_failed_word
                                : step == FileStep::make_folder ? folder_failed_word
                                                                : remove_failed_word;
  return std::string(what) + path_error_text(path, error);
}

fs::path temp_path_for(const fs::path& path) {
  fs::path tmp = path;
  tmp.replace_extension("tmp");
  return tmp;
}

namespace {

// `path` as the calls on the open folder `dir` take it: its name there, or
// whole (platform::by_whole_path).
fs::path in_folder(int dir, const fs::path& path) { return dir == platform::by_whole_path ? path : path.filename(); }

// The type of what stands at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole), a link as its last name
// followed or not.
fs::file_type type_in(int dir, const fs::path& path, bool follow) {
  return platform::file_type_at(dir, in_folder(dir, path).string(), follow);
}

// "<what it is>, not a file" for a FIFO, a socket or a device.
std::optional<std::string> special_file_words(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a FIFO, not a file";
    case fs::file_type::socket:
      return "a socket, not a file";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device, not a file";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::expected<json, std::string> parse_document_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) return std::unexpected(std::string("the file is empty"));
  return parse_json_or_error(text);
}

namespace {

// inspect_json_document for the document at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole); its messages name `path`.
std::expected<json, DocumentFault> inspect_document_in(int dir, const fs::path& path, std::uint64_t cap) {
  auto text = platform::read_regular_file_in(dir, in_folder(dir, path), static_cast<std::size_t>(cap));
  const auto fault = [&](bool unreadable, std::string what) {
    return std::unexpected(DocumentFault{unreadable, path.string() + ": " + what});
  };
  if (!text) {
    if (text.error() == ENOENT) {
      // A link to nothing is no missing document: what it named is gone,
      // and a write would put a file where the link was.
      if (type_in(dir, path, false) == fs::file_type::symlink)
        return fault(false, "a link to a file that is not there");
      return nullptr;
    }
    if (text.error() == EFBIG) {
      return fault(false, "the file holds more than " + to_text(static_cast<unsigned long long>(cap)) + " bytes");
    }
    // A FIFO, socket or device (there, or where a link there leads) is
    // named for what it is rather than by the refusal to read it.
    if (auto special = special_file_words(type_in(dir, path, true))) return fault(true, *special);
    return std::unexpected(DocumentFault{true, path_error_text(path, text.error())});
  }
  auto value = parse_document_text(*text);
  if (!value) return fault(false, std::move(value.error()));
  return std::move(*value);
}

}  // namespace

std::expected<json, DocumentFault> inspect_json_document(const fs::path& path, std::uint64_t cap) {
  return inspect_document_in(platform::by_whole_path, path, cap);
}

std::expected<json, std::string> load_json_document(const fs::path& path, std::uint64_t cap) {
  auto value = inspect_json_document(path, cap);
  if (!value) return std::unexpected(std::move(value.error().text));
  return std::move(*value);
}

std::expected<json, std::string> read_json_document(const fs::path& path, std::uint64_t cap) {
  auto value = load_json_document(path, cap);
  if (!value) return std::unexpected(std::string(read_failed_word) + value.error());
  return value;
}

std::optional<std::string> no_plain_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (auto special = special_file_words(type)) return special;
  switch (type) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular:
      return std::nullopt;
    case fs::file_type::directory:
      return "a folder, not a file";
    case fs::file_type::symlink:
      return "a link, not a file of its own";
    default:
      return "not a plain file";
  }
}

json read_json_file(const fs::path& path, std::uint64_t cap) {
  return load_json_document(path, cap).value_or(json(nullptr));
}

namespace {

// Whether the read of the plain file at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole) failed for a passing fault of the system (out
// of descriptors or memory, a disk error, no right to it now), which says
// nothing of what it holds: it is never put aside for it.
bool passing_fault(int dir, const fs::path& path, const DocumentFault& fault) {
  return fault.unreadable && type_in(dir, path, false) == fs::file_type::regular;
}

// What stands at `path` for a write that would replace it.
enum class Found {
  document,  // a document, or nothing
  damaged,   // something that was read, or looked at, and is no document
  passing,   // a plain file the system failed to read now
  folder,    // left to the rename, which refuses it
};
// Looked at in the open folder `dir` (platform::by_whole_path: by `path` whole).
Found look_at_target(int dir, const fs::path& path, std::uint64_t cap, std::string* why = nullptr,
                     Shape shape = Shape::any) {
  if (shape == Shape::object && type_in(dir, path, false) == fs::file_type::symlink) {
    if (why != nullptr) *why = path.string() + ": a link, not a file of its own";
    return Found::damaged;
  }
  auto value = inspect_document_in(dir, path, cap);
  if (value && (shape == Shape::any || value->is_object())) return Found::document;
  if (value) {
    const fs::file_type type = type_in(dir, path, false);
    if (value->is_null() && (type == fs::file_type::not_found || type == fs::file_type::none)) return Found::document;
    if (why != nullptr) *why = path.string() + ": not a JSON object";
    return Found::damaged;
  }
  if (type_in(dir, path, false) == fs::file_type::directory) return Found::folder;
  const bool passing = passing_fault(dir, path, value.error());
  if (why != nullptr) *why = std::move(value.error().text);
  return passing ? Found::passing : Found::damaged;
}

// Makes the folder of the document at `path` where it is missing (0700).
std::expected<void, std::string> make_document_folder(const fs::path& path) {
  if (!path.has_parent_path()) return {};
  if (auto r = platform::create_private_dirs(path.parent_path()); !r) {
    return std::unexpected(file_failure(FileStep::make_folder, path.parent_path(), r.error()));
  }
  return {};
}

// A document that exists but does not read as one is kept aside before it
// is replaced: the name it was kept under, if any.
std::expected<std::optional<fs::path>, std::string> keep_invalid_aside(const fs::path& path, std::uint64_t cap,
                                                                       Shape shape) {
  std::string why;
  const Found found = look_at_target(platform::by_whole_path, path, cap, &why, shape);
  if (found == Found::passing) return std::unexpected(std::string(read_failed_word) + why);
  if (found != Found::damaged) return std::nullopt;
  return keep_document_aside(path);
}

// Removes the name `kept` (in the open folder `dir`, platform::by_whole_path: whole) that a
// write gave its damaged document aside, once the write failed to replace
// the document, which stays at its name as it was: writes refused again and
// again (a document the system will not let be replaced) pile up no copy of
// it, nor names.
void drop_kept_aside(int dir, const std::optional<fs::path>& kept) {
  if (kept) (void)platform::remove_at(dir, in_folder(dir, *kept).string(), false);
}

}  // namespace

fs::path aside_path_for(const fs::path& path) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path aside = path;
  aside += ".invalid-" + to_text(static_cast<long long>(now));
  return aside;
}

namespace {

// The numbered names aside tried in one second, and the random ones after
// them.
constexpr int numbered_aside_names = 100;
constexpr int random_aside_names = 16;

// Gives what stands at `path` the first of its names aside that `put` can
// give it ("<name>.invalid-<unix time>", then that name followed by "-1",
// "-2", ... "-100", then by a random part), `put` failing with EEXIST where
// a name is taken: the name, or none when nothing stands at `path`. Names
// do not run out however many are kept aside in one second.
template <class Put>
std::expected<std::optional<fs::path>, std::string> put_under_aside_name(const fs::path& path, Put put) {
  const fs::path aside = aside_path_for(path);
  int error = EEXIST;
  for (int n = 0; n <= numbered_aside_names + random_aside_names && error == EEXIST; ++n) {
    fs::path name = aside;
    if (n > numbered_aside_names) {
      const auto part = random_uuid();
      if (!part) break;
      name += "-" + *part;
    } else if (n > 0) {
      name += "-" + to_text(static_cast<long long>(n));
    }
    const std::expected<void, int> done = put(name);
    if (done) return name;
    if (done.error() == ENOENT) return std::nullopt;
    error = done.error();
  }
  return std::unexpected(file_failure(FileStep::write, path, error));
}

// The length of the run of digits `text` starts with.
std::size_t digits_at_start(std::string_view text) {
  return static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }) - text.begin());
}

}  // namespace

bool is_aside_name(std::string_view name, std::string_view of) {
  // The most digits a unix time in seconds takes.
  constexpr std::size_t most_time_digits = 19;
  const std::string head = std::string(of) + ".invalid-";
  if (of.empty() || !name.starts_with(head)) return false;
  name.remove_prefix(head.size());
  const std::size_t time = digits_at_start(name);
  if (time == 0 || time > most_time_digits) return false;
  name.remove_prefix(time);
  if (name.empty()) return true;
  if (!name.starts_with('-')) return false;
  name.remove_prefix(1);
  if (has_uuid_shape(name)) return true;
  // "-1" to "-100".
  if (name.empty() || name.size() > 3 || name[0] == '0' || digits_at_start(name) != name.size()) return false;
  int n = 0;
  for (const char c : name) n = n * 10 + (c - '0');
  return n <= numbered_aside_names;
}

namespace {

// keep_document_aside for the document at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole): its second name is given there, whatever
// stands at the names of the folders on the way.
std::expected<std::optional<fs::path>, std::string> keep_aside_in(int dir, const fs::path& path) {
  return put_under_aside_name(path, [&](const fs::path& name) -> std::expected<void, int> {
    const auto linked = platform::link_file_at(dir, in_folder(dir, path), in_folder(dir, name));
    if (linked || linked.error() == EEXIST || linked.error() == ENOENT) return linked;
    // A file system without hard links: a copy instead, under a name that is
    // free (what stands at a taken one is another's, and stays).
    auto text = platform::read_regular_file_at(dir, in_folder(dir, path).string(),
                                               static_cast<std::size_t>(default_read_cap_bytes));
    if (!text) return std::unexpected(text.error());
    return platform::write_new_file_at(dir, in_folder(dir, name), *text);
  });
}

// Removes what writers that are gone left beside `path` in the open folder
// `dir` (platform::by_whole_path: `path`'s own folder, by its name): their temporary files
// ("<stem>.tmp" of older writers, and the own ones no writer holds any
// more). Anything else at such a name (a folder, a link) is put out of the
// way. Best effort: the write uses a name of its own either way.
void remove_abandoned_temps(int dir, const fs::path& path) {
  const std::string stem = path.stem().string();
  const std::string shared = temp_path_for(path).filename().string();
  platform::UniqueFd by_name;
  if (dir == platform::by_whole_path) {
    auto opened = platform::open_dir(path.parent_path());
    if (!opened) return;
    by_name = std::move(*opened);
  }
  const auto entries = platform::read_dir_entries(dir == platform::by_whole_path ? by_name.get() : dir);
  if (!entries) return;
  for (const platform::DirEntryInfo& entry : *entries) {
    if (entry.name != shared && !platform::is_own_temp_name(entry.name, stem)) continue;
    const fs::path name = dir == platform::by_whole_path ? path.parent_path() / entry.name : fs::path(entry.name);
    const auto taken = platform::take_abandoned_temp_at(dir, name);
    if (!taken && taken.error() == EINVAL) (void)put_out_of_the_way_at(dir, name);
  }
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> keep_document_aside(const fs::path& path) {
  return keep_aside_in(platform::by_whole_path, path);
}

namespace {

// move_aside for what stands at `path` in the open folder `dir`
// (platform::by_whole_path: by `path` whole), renamed aside there.
std::expected<std::optional<fs::path>, std::string> move_aside_at(int dir, const fs::path& path) {
  const std::string name = in_folder(dir, path).string();
  auto moved = put_under_aside_name(
      path, [&](const fs::path& aside) { return platform::rename_no_replace_at(dir, name, in_folder(dir, aside)); });
  if (moved && *moved) {
    if (dir == platform::by_whole_path)
      platform::sync_folder(path.parent_path());
    else
      platform::sync_open_folder(dir);
  }
  return moved;
}

}  // namespace

std::expected<void, std::string> put_out_of_the_way_at(int dir, const fs::path& path) {
  const std::string name = in_folder(dir, path).string();
  auto removed = platform::remove_at(dir, name, false);
  if (!removed && removed.error() == EISDIR) removed = platform::remove_at(dir, name, true);
  if (removed || removed.error() == ENOENT) return {};
  if (!move_aside_at(dir, path)) return std::unexpected(file_failure(FileStep::remove, path, removed.error()));
  return {};
}

std::expected<std::optional<fs::path>, std::string> move_aside(const fs::path& path) {
  return move_aside_at(platform::by_whole_path, path);
}

namespace {

// `aside`, the name a document got aside in the folder held, and its failure,
// told by the data folder's name.
std::expected<std::optional<fs::path>, std::string> named_aside(
    const PathLocks& locks, std::expected<std::optional<fs::path>, std::string> aside) {
  if (!aside) return std::unexpected(locks.named(std::move(aside.error())));
  if (*aside) return fs::path(locks.named(std::move(**aside).string()));
  return aside;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> keep_document_aside_held(const PathLocks& locks,
                                                                             const fs::path& path) {
  return named_aside(locks, keep_document_aside(locks.through_held(path)));
}

namespace {

// The folder of the document at `path` as a set-aside reaches it: opened
// once below the folder held (PathLocks::held_folder), so that a link put on
// the way after may_write leads nothing elsewhere; none for a document
// outside the data folder or with no lock (reached by name), and none in
// `missing` where the folder is not there (nor, then, the document).
std::expected<platform::UniqueFd, std::string> aside_folder(const PathLocks& locks, const fs::path& path,
                                                            bool& missing) {
  auto folder = locks.held_folder(path);
  missing = false;
  if (folder) return folder;
  std::error_code ec;
  missing = fs::symlink_status(locks.through_held(path.parent_path()), ec).type() == fs::file_type::not_found;
  return folder;
}

// Whether `folder`, the folder of the document at `path` opened once (none:
// reached by name), still stands in the data folder held
// (PathLocks::still_in_held); else "Yazılamadı: <path>: <ENOENT>": one moved
// out of it since took what was looked at or done in it out of every later
// read.
std::expected<void, std::string> still_held(const PathLocks& locks, const fs::path& path,
                                            const platform::UniqueFd& folder) {
  if (folder.valid() && !locks.still_in_held(path, folder.get()))
    return std::unexpected(file_failure(FileStep::write, path, ENOENT));
  return {};
}

// move_aside for the document at `path` in `folder` (aside_folder), or by
// its name in the folder held where there is none; answered only while that
// folder still stands in the data folder held. A folder moved out of it
// meanwhile gets its document back at its name (where that name is still
// free), so that a set-aside refused leaves the document as it was.
std::expected<std::optional<fs::path>, std::string> move_aside_in(const PathLocks& locks,
                                                                  const platform::UniqueFd& folder,
                                                                  const fs::path& path) {
  if (!folder.valid()) return named_aside(locks, move_aside(locks.through_held(path)));
  auto moved = move_aside_at(folder.get(), path);
  if (!moved) return moved;
  if (auto held = still_held(locks, path, folder); !held) {
    if (*moved && platform::rename_no_replace_at(folder.get(), (*moved)->filename(), path.filename())) {
      platform::sync_open_folder(folder.get());
    }
    return std::unexpected(std::move(held.error()));
  }
  return moved;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> set_document_aside(PathLocks& locks, const fs::path& path) {
  const auto lock = locks.lock_for(path);
  std::lock_guard guard(*lock);
  if (auto may = locks.may_write(path); !may) return std::unexpected(std::move(may.error()));
  bool missing = false;
  const auto folder = aside_folder(locks, path, missing);
  if (missing) return std::nullopt;
  if (!folder) return std::unexpected(folder.error());
  return move_aside_in(locks, *folder, path);
}

std::expected<std::optional<fs::path>, std::string> set_damaged_document_aside(PathLocks& locks, const fs::path& path,
                                                                               std::uint64_t cap) {
  const auto lock = locks.lock_for(path);
  std::lock_guard guard(*lock);
  // Asked first, as a write is: a data folder that left its name is told so,
  // not looked into for a document no longer at its name.
  if (auto may = locks.may_write(path); !may) return std::unexpected(std::move(may.error()));
  // Looked at, and put aside, in its folder opened once: what is told
  // damaged is what goes, never another folder's document of its name.
  bool missing = false;
  const auto folder = aside_folder(locks, path, missing);
  if (missing) return std::nullopt;
  if (!folder) return std::unexpected(folder.error());
  const int dir = folder->valid() ? folder->get() : platform::by_whole_path;
  auto value = inspect_document_in(dir, path, cap);
  // What was looked at is told, or put aside, only while its folder is still
  // the data folder's.
  if (auto held = still_held(locks, path, *folder); !held) return std::unexpected(std::move(held.error()));
  if (value) return std::nullopt;
  // Only what was read and found damaged goes: a read that failed now says
  // nothing of what the file holds.
  if (passing_fault(dir, path, value.error()))
    return std::unexpected(std::string(read_failed_word) + value.error().text);
  // And again just before it is moved.
  if (auto may = locks.may_write(path); !may) return std::unexpected(std::move(may.error()));
  return move_aside_in(locks, *folder, path);
}

std::expected<void, std::string> write_json_file(PathLocks& locks, const fs::path& path, const json& value,
                                                 std::uint64_t cap, Damaged damaged) {
  return write_json_text(locks, path, dump_json(value), cap, damaged);
}

std::string told_by(std::string text, const fs::path& from, const fs::path& to) {
  if (from == to) return text;
  const std::string old_name = from.string() + "/";
  const std::string new_name = to.string() + "/";
  for (std::size_t at = text.find(old_name); at != std::string::npos; at = text.find(old_name, at + new_name.size())) {
    text.replace(at, old_name.size(), new_name);
  }
  return text;
}

namespace {

// The write of write_json_text once the data folder's lock has let it go
// ahead: `at` is the document as it is reached in the folder held.
std::expected<void, std::string> write_in_folder(PathLocks& locks, const fs::path& path, const fs::path& at, int folder,
                                                 std::string_view text, std::uint64_t cap, Damaged damaged) {
  remove_abandoned_temps(folder >= 0 ? folder : platform::by_whole_path, at);
  // Made and put in place in the folder opened once, by its name there
  // alone: where that folder has no name to be reached by (/proc covered),
  // `at` goes by the data folder's name, which a link put on the way after
  // the checks below would lead elsewhere.
  platform::OwnTempFile temp(at, folder);
  if (auto r = temp.write(text); !r) return std::unexpected(file_failure(FileStep::write, temp.path(), r.error()));
  // Asked again once the temporary file is flushed (which may have taken
  // long), before anything at the document's name is looked at or kept
  // aside: where `at` is the name itself (no name through the folder held),
  // what stands there now may be another program's folder's document.
  if (auto may = locks.may_write(path); !may) return may;
  // Looked at last, just before it is replaced.
  std::string why;
  const int dir = folder >= 0 ? folder : platform::by_whole_path;
  const Found found = look_at_target(dir, at, cap, &why);
  std::optional<fs::path> kept;
  if (found == Found::damaged || found == Found::passing) {
    if (damaged == Damaged::refuse || found == Found::passing)
      return std::unexpected(std::string(read_failed_word) + why);
    // Given its second name in the folder opened once too.
    auto kept_now = keep_aside_in(dir, at);
    if (!kept_now) return std::unexpected(std::move(kept_now.error()));
    kept = std::move(*kept_now);
  }
  // And again just before the document is replaced; a refusal now takes the
  // second name given above away again, as a failed rename does.
  if (auto may = locks.may_write(path); !may) {
    drop_kept_aside(dir, kept);
    return may;
  }
  if (auto r = temp.put_over(at); !r) {
    drop_kept_aside(dir, kept);
    return std::unexpected(file_failure(FileStep::write, at, r.error()));
  }
  if (folder >= 0) {
    platform::sync_open_folder(folder);
  } else {
    platform::sync_folder(at.parent_path());
  }
  return {};
}

// The write of write_json_text once the data folder's lock has let it go
// ahead: `at` is the document as it is reached in the folder held.
std::expected<void, std::string> write_checked(PathLocks& locks, const fs::path& path, const fs::path& at,
                                               std::string_view text, std::uint64_t cap, Damaged damaged) {
  if (auto made = make_document_folder(at); !made) return made;
  // Every step from here on reaches the document through its folder opened
  // once, never through a link: one put on the way after the checks below
  // (swapped in and out between them) leads none of it elsewhere.
  const auto folder = locks.held_folder(path);
  if (!folder) return std::unexpected(folder.error());
  const fs::path by_name = at.parent_path();
  const fs::path reached = folder->valid() ? platform::open_name(folder->get()).value_or(by_name) : by_name;
  auto written =
      write_in_folder(locks, path, reached / at.filename(), folder->valid() ? folder->get() : -1, text, cap, damaged);
  if (!written) return std::unexpected(told_by(std::move(written.error()), reached, by_name));
  // Answered written only where the folder written still stands in the
  // data folder held: one moved out of it meanwhile took the document with
  // it, out of every later read.
  return still_held(locks, path, *folder);
}

}  // namespace

std::expected<void, std::string> write_json_text(PathLocks& locks, const fs::path& path, std::string_view text,
                                                 std::uint64_t cap, Damaged damaged) {
  if (text.size() > cap) return std::unexpected(std::string(too_large_answer));
  const auto lock = locks.lock_for(path);
  std::lock_guard guard(*lock);
  if (auto may = locks.may_write(path); !may) return may;
  // From here on every step reaches the document in the folder held, so that
  // a write that passed its check lands there whatever comes to stand at the
  // data folder's name meanwhile.
  auto written = write_checked(locks, path, locks.through_held(path), text, cap, damaged);
  if (!written) return std::unexpected(locks.named(std::move(written.error())));
  return {};
}

std::expected<void, std::string> write_json_temp(const fs::path& path, std::string_view text, std::uint64_t cap) {
  if (text.size() > cap) return std::unexpected(std::string(too_large_answer));
  if (auto made = make_document_folder(path); !made) return made;
  const fs::path temp = temp_path_for(path);
  if (auto r = platform::write_file_synced(temp, text); !r) {
    return std::unexpected(file_failure(FileStep::write, temp, r.error()));
  }
  return {};
}

std::expected<void, std::string> put_json_temp(const fs::path& path, std::uint64_t cap, Shape shape) {
  const fs::path temp = temp_path_for(path);
  const auto kept = keep_invalid_aside(path, cap, shape);
  if (!kept) {
    (void)remove_file(temp);
    return std::unexpected(kept.error());
  }
  if (auto r = platform::rename_file(temp, path); !r) {
    std::error_code ec;
    fs::remove(temp, ec);
    drop_kept_aside(platform::by_whole_path, *kept);
    return std::unexpected(file_failure(FileStep::write, path, r.error()));
  }
  return {};
}

std::expected<void, std::string> write_held_json(const fs::path& path, std::string_view text, std::uint64_t cap) {
  if (auto written = write_json_temp(path, text, cap); !written) return written;
  if (auto put = put_json_temp(path, cap); !put) return put;
  platform::sync_folder(path.parent_path());
  return {};
}

std::expected<void, std::string> check_store_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return std::unexpected(std::string(invalid_id_message));
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::unexpected(std::string(invalid_id_message));
  }
  return {};
}

}  // namespace vexlo
