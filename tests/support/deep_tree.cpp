/*
 * Builds and removes folder chains too deep for one path by working only from open folder
 * descriptors. make_folder_chain creates each level with mkdirat and opens it before closing its
 * parent. remove_tree walks down and back up through "..", and clear_files deletes a folder's
 * files and names one subfolder to enter.
 */
#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace vexlo::test {
namespace {

// Throws when the file cannot be opened or is not written in full.
void write_at(int dir, const char* name, const std::string& text) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error(std::string("cannot write ") + name);
  }
  ::close(fd);
}

// Removes the files of folder `dir` and gives the name of one folder left
// in it, or "" when none is.
std::string clear_files(int dir) {
  std::string folder;
  std::vector<std::string> files;
  // The descriptor is duplicated because closedir closes the one it is given, and `dir` must stay
  // open for the unlinkat calls and the caller's openat.
  if (DIR* listing = ::fdopendir(::dup(dir))) {
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Only the last folder seen is kept. Any others are found on later visits, since remove_tree
      // returns to this folder after removing that one.
      if (e->d_type == DT_DIR) {
        folder = name;
      } else {
        files.push_back(name);
      }
    }
    ::closedir(listing);
  }
  for (const std::string& name : files) ::unlinkat(dir, name.c_str(), 0);
  return folder;
}

}  // namespace

void make_folder_chain(const std::filesystem::path& root, std::size_t levels, const std::string& name,
                       const std::string& level_text) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failed open, of the root or of a level, ends the loop with dir < 0, which becomes the throw
  // below.
  for (std::size_t i = 0; i < levels && dir >= 0; ++i) {
    if (::mkdirat(dir, name.c_str(), 0755) != 0) throw std::runtime_error("cannot make a folder of the chain");
    // The child is opened before the parent is closed, so exactly one chain descriptor is held at
    // any time.
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
    if (!level_text.empty()) write_at(dir, "f.txt", level_text);
  }
  if (dir < 0) throw std::runtime_error("cannot open a folder of the chain");
  write_at(dir, "leaf.txt", "leaf needle\n");
  ::close(dir);
}

void remove_tree(const std::filesystem::path& path) {
  // Down to a folder without folders, then up through "..", removing the
  // emptied folder on the way; one folder is open at a time.
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A stack of the folder names entered, so that after climbing through ".." the emptied child can
  // be removed by its name.
  std::vector<std::string> names;
  while (dir >= 0) {
    const std::string folder = clear_files(dir);
    int next = -1;
    if (!folder.empty()) {
      next = ::openat(dir, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) names.push_back(folder);
    } else if (!names.empty()) {
      // ".." is the real parent here, because every descent used O_NOFOLLOW.
      next = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (next >= 0) ::unlinkat(next, names.back().c_str(), AT_REMOVEDIR);
      // The name is popped even if ".." failed to open; then next stays -1 and the walk ends.
      names.pop_back();
    }
    ::close(dir);
    dir = next;
  }
  ::rmdir(path.c_str());
}

}  // namespace vexlo::test
