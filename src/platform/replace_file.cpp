#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/utf8.h"

namespace vexlo::platform {
namespace {

// Opens the folder `name` inside `dir` (never through a link), creating it
// first when asked to.
std::expected<UniqueFd, int> open_folder(int dir, const std::string& name, bool create) {
  auto fd = open_subdir(dir, name);
  if (!fd && fd.error() == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    fd = open_subdir(dir, name);
  }
  return fd;
}

std::string temp_name(const std::string& name) {
  static std::atomic<unsigned long long> counter{0};
  const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long n =
      stamp ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ static_cast<unsigned long long>(::getpid());
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex.push_back(digits[(n >> shift) & 0xF]);
  // Long names are shortened so that the temporary name stays a valid name,
  // never within a character: a name left behind is told as it is.
  return "." + name.substr(0, utf8_boundary_before(name, 96)) + ".vexlo-" + hex + ".tmp";
}

// Whether renameat2 failed because the file system cannot do what its flag
// asks in one step.
bool flag_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Takes the entry at `name` away to an unused temporary name in one step of
// the file system, whatever it is, and answers that name; with no flag to
// refuse an existing target, the name is one nothing had a moment before.
std::expected<std::string, int> take_aside(int dir, const std::string& name) {
  std::string aside = temp_name(name);
  if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
  if (!flag_unsupported(errno)) return std::unexpected(errno);
  if (const auto taken = entry_type_at(dir, aside); taken || taken.error() != ENOENT) return std::unexpected(EEXIST);
  if (::renameat(dir, name.c_str(), dir, aside.c_str()) != 0) return std::unexpected(errno);
  return aside;
}

// Gives the entry at `from` the name `name` where nothing has it, never in
// place of what has it: without the flag, a second name, then `from` goes.
// Where the file system takes no second name, the name is looked at just
// before a plain rename, only for the new file (`ours`) or a folder (which
// can take the place of an empty folder only): another's file stays where
// it is. False where `name` was taken or the entry could not go there.
bool give_name(int dir, const std::string& from, const std::string& name, bool ours) {
  if (::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!flag_unsupported(errno)) return false;
  if (::linkat(dir, from.c_str(), dir, name.c_str(), 0) == 0) {
    return ::unlinkat(dir, from.c_str(), 0) == 0 || errno == ENOENT;
  }
  if (errno == EEXIST) return false;
  if (!ours) {
    const auto type = entry_type_at(dir, from);
    if (!type || *type != EntryType::directory) return false;
  }
  const auto there = entry_type_at(dir, name);
  return !there && there.error() == ENOENT && ::renameat(dir, from.c_str(), dir, name.c_str()) == 0;
}

// Whether the entry `entry` of `dir` is the regular file `found` describes
// (a file known by its stamp is not opened, nor is anything but a regular
// file); `moved`: it has been exchanged out of its place, which set its
// change time.
bool is_found_file(int dir, const std::string& entry, const Found& found, bool moved) {
  const auto now = regular_file_stamp_at(dir, entry);
  if (!now) return false;
  if (found.same_content) {
    const auto file = open_regular_file_at(dir, entry);
    return file && found.same_content(file->fd.get());
  }
  const FileStamp& then = found.stamp;
  return now->device == then.device && now->inode == then.inode && now->size == then.size &&
         now->modified_ns == then.modified_ns && (moved || now->changed_ns == then.changed_ns);
}

// Renames the written file `temp` (of identity `ours`) to `name` when what
// stands there is what `found` says, else removes it (not_as_found; `left_at`
// gets `temp` when what stood there could not go back). The name of a found
// file that could not be removed once out of its place, or empty.
std::expected<std::string, int> put_in_place_of(int dir, const std::string& temp, const std::string& name,
                                                const Found& found, FileIdentity ours, std::string* left_at) {
  const auto drop = [&](int error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(error);
  };
  if (!found.file) {
    if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return std::string();
    if (errno == EEXIST) return drop(not_as_found);
    if (!flag_unsupported(errno)) return drop(errno);
  } else {
    // A file known by its stamp is looked at in its place too: only there
    // does its change time tell.
    if (!found.same_content && !is_found_file(dir, name, found, false)) return drop(not_as_found);
    if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
      if (is_found_file(dir, temp, found, true)) {
        // The new content is in place; the old file, should it stay, is named.
        if (::unlinkat(dir, temp.c_str(), 0) != 0) return temp;
        return std::string();
      }
      // What stood there goes back. Should that fail, the other keeps the
      // temporary name, which the caller is told.
      if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
        if (left_at != nullptr) *left_at = temp;
        return std::unexpected(not_as_found);
      }
      // Only the new file is removed: whatever else came to the temporary name is left.
      const auto back = regular_file_stamp_at(dir, temp);
      if (back && FileIdentity{back->device, back->inode} == ours) ::unlinkat(dir, temp.c_str(), 0);
      return std::unexpected(not_as_found);
    }
    if (errno == ENOENT) return drop(not_as_found);  // nothing stands there any more
    if (!flag_unsupported(errno)) return drop(errno);
    // Without the flag, the found file is taken away first and looked at
    // where nothing else can come, and the new file takes only a free name:
    // a file saved at the name meanwhile stays. What is not the found file
    // at a look in place just before stays at its name: taken aside, where
    // the file system takes no second name, it could not go back.
    if (!is_found_file(dir, name, found, false)) return drop(not_as_found);
    const auto aside = take_aside(dir, name);
    if (!aside) return drop(aside.error() == ENOENT ? not_as_found : aside.error());
    if (!is_found_file(dir, *aside, found, true)) {
      if (!give_name(dir, *aside, name, false) && left_at != nullptr) *left_at = *aside;
      return drop(not_as_found);
    }
    if (!give_name(dir, temp, name, true)) {
      // Saved at meanwhile: the found file goes back where it can, else it
      // keeps the temporary name, which the caller is told.
      if (!give_name(dir, *aside, name, false) && left_at != nullptr) *left_at = *aside;
      return drop(not_as_found);
    }
    if (::unlinkat(dir, aside->c_str(), 0) != 0) return *aside;
    return std::string();
  }
  if (!give_name(dir, temp, name, true)) return drop(not_as_found);
  return std::string();
}

}  // namespace

std::expected<UniqueFd, int> open_folders_at(int dir, std::span<const std::string> names, bool create) {
  auto folder = open_subdir(dir, ".");
  for (const std::string& name : names) {
    if (!folder) break;
    folder = open_folder(folder->get(), name, create);
  }
  return folder;
}

std::expected<Replaced, int> replace_file_at(int dir, const std::string& name, std::string_view bytes,
                                             const Found* found, std::string* left_at) {
  struct stat old {};
  const bool replacing = ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  if (replacing && ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0) return std::unexpected(errno);

  std::string temp;
  UniqueFd file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temp = temp_name(name);
    file = UniqueFd(
        ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666));
    if (!file.valid() && errno != EEXIST) return std::unexpected(errno);
  }
  if (!file.valid()) return std::unexpected(EEXIST);

  auto fail = [&](int error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(error);
  };
  if (replacing) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)::fchown(file.get(), old.st_uid, old.st_gid);  // kept only where the system allows it
    }
    if (::fchmod(file.get(), old.st_mode & 07777) != 0) return fail(errno);
  }
  if (auto w = write_all(file.get(), bytes); !w) return fail(w.error());
  if (::fsync(file.get()) != 0) return fail(errno);
  const auto ours = identity_of(file.get());
  if (!ours) return fail(ours.error());
  auto id = file_id_of(file.get());
  if (!id) return fail(id.error());
  auto folder_id = folder_id_of(dir);
  if (!folder_id) return fail(folder_id.error());
  const int fd = file.release();
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  Replaced replaced{std::move(*id), std::move(*folder_id), {}};
  if (found != nullptr) {
    auto placed = put_in_place_of(dir, temp, name, *found, *ours, left_at);
    if (!placed) return std::unexpected(placed.error());
    replaced.leftover = std::move(*placed);
  } else if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    return fail(errno);
  }
  ::fsync(dir);  // best effort: the new content is in place already
  return replaced;
}

std::expected<void, int> remove_file_at(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_file_as_found(int dir, const std::string& name, const std::string& file_id,
                                              const std::function<bool(int fd)>& same_content, std::string* left_at) {
  // The file the id names, holding what `same_content` asks where it asks.
  const auto is_it = [&](const std::string& entry) {
    if (!file_id.empty()) {
      const auto id = file_id_at(dir, entry);
      if (!id || !same_entry_id(file_id, *id)) return false;
    }
    if (!same_content) return !file_id.empty();
    const auto file = open_regular_file_at(dir, entry);
    return file && same_content(file->fd.get());
  };
  // Nothing there is no fault; anything but a regular file (a link swapped
  // in for the instant, say) is not the file. The entry seen stays open: a
  // name that goes before this removes it counts as removed only where that
  // file lost a name by it, never where it was moved aside.
  const UniqueFd seen(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!seen.valid()) return errno == ENOENT ? std::expected<void, int>() : std::unexpected(errno);
  struct stat st {};
  if (::fstat(seen.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_as_found);
  const auto lost_a_name = [&, links = st.st_nlink]() -> std::expected<void, int> {
    struct stat now {};
    if (::fstat(seen.get(), &now) != 0) return std::unexpected(errno);
    if (now.st_nlink >= links) return std::unexpected(not_as_found);
    return {};
  };
  // A file that is not the one at this look is left at its name, never taken
  // aside: where the file system neither refuses to replace nor takes a
  // second name, it could not go back, and would stay under a temporary name.
  if (!is_it(name)) {
    const auto there = entry_type_at(dir, name);
    return there || there.error() != ENOENT ? std::unexpected(not_as_found) : lost_a_name();
  }
  // The name is taken away in one step, with or without a file system that
  // refuses to replace in one step: what is judged is what was taken, and
  // nothing put at the name meanwhile can be removed. Without the flag the
  // temporary name is one that nothing had a moment before.
  const auto aside = take_aside(dir, name);
  if (!aside) return aside.error() == ENOENT ? lost_a_name() : std::unexpected(aside.error());  // gone meanwhile
  const std::string& temp = *aside;
  // What was taken goes back only where nothing took the name meanwhile.
  const auto put_back = [&](int error) {
    if (!give_name(dir, temp, name, false) && left_at != nullptr) *left_at = temp;
    return std::unexpected(error);
  };
  if (!is_it(temp)) return put_back(not_as_found);
  if (::unlinkat(dir, temp.c_str(), 0) != 0) return put_back(errno);
  return {};
}

}  // namespace vexlo::platform
