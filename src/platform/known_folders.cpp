/*
 * Resolves the user's XDG base folders and home folder from the environment, with the password
 * database as the last source for the home. Every environment value passes through absolute_env,
 * so an unset, empty or relative value counts as absent. xdg then falls back to a fixed path under
 * the home, and private_runtime_dir prefers XDG_RUNTIME_DIR and otherwise nests under the cache
 * folder.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // the XDG rule: relative values are ignored
  return p;
}

std::optional<fs::path> xdg(const char* name, const char* fallback) {
  if (auto p = absolute_env(name)) return p;
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<fs::path> user_home_dir() {
  if (auto p = absolute_env("HOME")) return p;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; 16384 bytes are used then.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* result = nullptr;
  // An entry counts only when the lookup succeeded, found a user (result is null when none exists)
  // and gave a non-empty home.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr && pw.pw_dir != nullptr &&
      *pw.pw_dir != '\0') {
    return fs::path(pw.pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> user_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> user_config_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> user_cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> private_runtime_dir(std::string_view identifier) {
  // E.g. XDG_RUNTIME_DIR=/run/user/1000 and identifier "vexlo" give /run/user/1000/vexlo; without
  // the variable, HOME=/home/u gives /home/u/.cache/vexlo/run.
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / identifier;
  auto cache = user_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / identifier / "run";
}

}  // namespace vexlo::platform
