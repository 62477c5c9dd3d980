/*
 * Makes a path unchangeable until destruction. As root it sets the immutable attribute on the path
 * itself through chattr. Otherwise it replaces the target's permissions with owner read and
 * execute only, where the target is the parent folder for `entry`. The destructor undoes whichever
 * of the two took effect.
 */
#include "support/frozen.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

bool chattr(const char* flag, const fs::path& path) {
  // The path goes in single quotes, and error output is dropped. Only a zero exit status counts as
  // success.
  const std::string command = std::string("chattr ") + flag + " '" + path.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

Frozen::Frozen(fs::path path, Kind kind) {
  if (::geteuid() == 0) {
    target_ = std::move(path);
    immutable_ = chattr("+i", target_);
    ok_ = immutable_;
    return;
  }
  // Removing or replacing an entry needs write permission on its folder, so that folder is the
  // target.
  target_ = kind == Kind::entry ? path.parent_path() : path;
  std::error_code ec;
  // "replace" clears every other bit, so the target becomes r-x for its owner only.
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace, ec);
  ok_ = !ec;
}

Frozen::~Frozen() {
  if (immutable_) {
    chattr("-i", target_);
  } else if (ok_) {
    std::error_code ec;
    // Gives back owner read, write and execute, not whatever mode the target had before.
    fs::permissions(target_, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

}  // namespace vexlo::test
