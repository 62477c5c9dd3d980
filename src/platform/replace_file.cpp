#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/fs_at.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

// The names of `target` below `root`; empty when it does not lie below it.
std::vector<std::string> names_below(const fs::path& root, const fs::path& target) {
  std::vector<std::string> names;
  const fs::path rel = target.lexically_relative(root);
  for (const fs::path& part : rel) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") return {};
    names.push_back(name);
  }
  return names;
}

// Opens the folder `name` inside `dir` (never through a link), creating it
// first when asked to.
std::expected<UniqueFd, int> open_folder(int dir, const std::string& name, bool create) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    fd = ::openat(dir, name.c_str(), flags);
  }
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// The folder that holds the last name of `names`, opened from the root.
std::expected<UniqueFd, int> open_parent(const fs::path& root, const std::vector<std::string>& names, bool create) {
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(errno);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_folder(dir.get(), names[i], create);
    if (!next) return std::unexpected(next.error());
    dir = std::move(*next);
  }
  return dir;
}

std::string temp_name(const std::string& name) {
  static std::atomic<unsigned long long> counter{0};
  const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long n = stamp ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                               static_cast<unsigned long long>(::getpid());
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex.push_back(digits[(n >> shift) & 0xF]);
  // Long names are shortened so that the temporary name stays a valid name.
  return "." + name.substr(0, 96) + ".vexlo-" + hex + ".tmp";
}

}  // namespace

std::expected<void, WriteFailure> replace_file_beneath(const fs::path& root, const fs::path& target,
                                                       std::string_view bytes, bool create_folders) {
  using Stage = WriteFailure::Stage;
  const std::vector<std::string> names = names_below(root, target);
  if (names.empty()) return std::unexpected(WriteFailure{Stage::write, EINVAL});
  auto dir = open_parent(root, names, create_folders);
  if (!dir) return std::unexpected(WriteFailure{create_folders ? Stage::folders : Stage::write, dir.error()});
  const std::string& name = names.back();

  struct stat old {};
  const bool replacing = ::fstatat(dir->get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  if (replacing && ::faccessat(dir->get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::unexpected(WriteFailure{Stage::write, errno});
  }

  std::string temp;
  UniqueFd file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temp = temp_name(name);
    file = UniqueFd(::openat(dir->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             replacing ? 0600 : 0666));
    if (!file.valid() && errno != EEXIST) return std::unexpected(WriteFailure{Stage::write, errno});
  }
  if (!file.valid()) return std::unexpected(WriteFailure{Stage::write, EEXIST});

  auto fail = [&](int error) {
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return std::unexpected(WriteFailure{Stage::write, error});
  };
  if (replacing) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)::fchown(file.get(), old.st_uid, old.st_gid);  // kept only where the system allows it
    }
    if (::fchmod(file.get(), old.st_mode & 07777) != 0) return fail(errno);
  }
  if (auto w = write_all(file.get(), bytes); !w) return fail(w.error());
  if (::fsync(file.get()) != 0) return fail(errno);
  const int fd = file.release();
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  if (::renameat(dir->get(), temp.c_str(), dir->get(), name.c_str()) != 0) return fail(errno);
  ::fsync(dir->get());  // best effort: the new content is in place already
  return {};
}

std::expected<void, int> remove_file_beneath(const fs::path& root, const fs::path& target) {
  const std::vector<std::string> names = names_below(root, target);
  if (names.empty()) return {};
  auto dir = open_parent(root, names, false);
  if (!dir) return {};
  struct stat st {};
  if (::fstatat(dir->get(), names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::unlinkat(dir->get(), names.back().c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace vexlo::platform
