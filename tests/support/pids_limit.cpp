#include "support/pids_limit.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {
// Where the pids controller is mounted: cgroup v1 or the v2 hierarchy.
fs::path pids_root() {
  for (const char* dir : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
    if (fs::exists(fs::path(dir) / "cgroup.procs") &&
        (std::string(dir) != "/sys/fs/cgroup" || fs::exists(fs::path(dir) / "cgroup.subtree_control"))) {
      return dir;
    }
  }
  return {};
}
}  // namespace

PidsLimit::PidsLimit(int pid) : pid_(pid) {
  const fs::path root = pids_root();
  if (root.empty()) return;
  dir_ = root / ("vexlo-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid));
  std::error_code ec;
  if (!fs::create_directory(dir_, ec) || !fs::exists(dir_ / "pids.max")) {
    fs::remove(dir_, ec);
    dir_.clear();
    return;
  }
  ok_ = write("cgroup.procs", std::to_string(pid));
}

PidsLimit::~PidsLimit() {
  if (dir_.empty()) return;
  lift();
  // Back to where it came from, if it still runs, so the group can go.
  std::ofstream(dir_.parent_path() / "cgroup.procs") << pid_;
  std::error_code ec;
  fs::remove(dir_, ec);
}

void PidsLimit::freeze() {
  const std::string current = read("pids.current");
  write("pids.max", current.empty() ? "1" : current);
}

void PidsLimit::lift() { write("pids.max", "max"); }

bool PidsLimit::write(const std::string& name, const std::string& value) const {
  std::ofstream out(dir_ / name);
  out << value;
  out.flush();
  return static_cast<bool>(out);
}

std::string PidsLimit::read(const std::string& name) const {
  std::ifstream in(dir_ / name);
  std::string value;
  in >> value;
  return value;
}

}  // namespace vexlo::test
