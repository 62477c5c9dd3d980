#include "support/pids_limit.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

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

PidsLimit::PidsLimit(int pid, long tasks) : pid_(pid), tasks_(tasks) {
  const fs::path root = pids_root();
  if (root.empty()) return;
  dir_ = root / ("vexlo-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid));
  std::error_code ec;
  if (!fs::create_directory(dir_, ec) || !fs::exists(dir_ / "pids.max")) {
    fs::remove(dir_, ec);
    dir_.clear();
    return;
  }
  // The limit before the process: a group without one never holds anything.
  ok_ = cap(tasks) && write("cgroup.procs", std::to_string(pid));
}

PidsLimit::~PidsLimit() {
  if (dir_.empty()) return;
  // Back to where it came from, if it still runs, so the group can go; what
  // else is left goes under the limit, never lifted: a fork bomb's remains
  // would take the machine.
  std::ofstream(dir_.parent_path() / "cgroup.procs") << pid_;
  kill_all();
  std::error_code ec;
  fs::remove(dir_, ec);
}

void kill_cgroup_members(const fs::path& dir, const std::function<bool()>& emptied) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream procs(dir / "cgroup.procs");
    int pid = 0;
    bool any = false;
    while (procs >> pid) {
      any = true;
      ::kill(pid, SIGKILL);
    }
    if (!any && (!emptied || emptied())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PidsLimit::kill_all() {
  kill_cgroup_members(dir_, [this] { return current() == 0; });
}

void PidsLimit::freeze() {
  const std::string current = read("pids.current");
  write("pids.max", current.empty() ? "1" : current);
}

void PidsLimit::lift() { write("pids.max", std::to_string(tasks_)); }

bool PidsLimit::cap(long tasks) { return write("pids.max", std::to_string(tasks)); }

long PidsLimit::current() const {
  const std::string value = read("pids.current");
  return value.empty() ? 0 : std::stol(value);
}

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
