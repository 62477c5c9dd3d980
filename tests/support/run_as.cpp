/*
 * Gives the users a test runs a program as: this user, and under root also uid 65534 started
 * through setpriv with no extra groups or capabilities.
 */
#include "support/run_as.h"

#include <unistd.h>

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

constexpr uid_t ordinary_uid = 65534;

}  // namespace

std::vector<RunAs> users_to_run_as() {
  std::vector<RunAs> users{{"as uid " + std::to_string(::geteuid()), ::geteuid(), {}}};
  if (::geteuid() == 0) {
    const std::string id = std::to_string(ordinary_uid);
    users.push_back({"as uid " + id,
                     ordinary_uid,
                     {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--inh-caps=-all", "--"}});
  }
  return users;
}

void give_to(const fs::path& path, uid_t uid) {
  if (uid == ::geteuid()) return;
  // lchown changes links themselves, never their targets; failures are ignored.
  const auto own = [&](const fs::path& p) { (void)::lchown(p.c_str(), uid, uid); };
  own(path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) own(entry.path());
}

}  // namespace vexlo::test
