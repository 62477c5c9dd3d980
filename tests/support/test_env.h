#pragma once
// Shared helpers of the native tests: temporary folders, a set-up app with
// its own XDG folders, and calls through the headless host.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "command/managed.h"
#include "platform/headless_host.h"
#include "support/fake_desktop.h"

namespace vexlo::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `text` to `path`, creating the parent folders.
void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);

// "XDG_DATA_HOME=<root>/data", XDG_CONFIG_HOME, XDG_CACHE_HOME and HOME
// likewise: the environment of a program with a scratch home under `root`.
// The home folder is made here (the XDG folders are the program's to make).
std::vector<std::string> scratch_home_env(const std::filesystem::path& root);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An app set up with XDG folders (and an existing HOME) inside a temporary folder, a
// fake desktop and a recording headless host. `call` sends one wire message
// and returns its reply.
class TestApp {
 public:
  // `prepare` runs after the folders exist and before set-up (to place
  // documents that set-up reads).
  explicit TestApp(const std::function<void(const std::filesystem::path& data_dir)>& prepare = nullptr);
  ~TestApp();

  json call(const std::string& cmd, const json& args = json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends a call and returns its id without waiting.
  std::int64_t send(const std::string& cmd, const json& args = json::object());
  json wait(std::int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(60));

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const;
  Managed& managed() { return *managed_; }
  platform::HeadlessHost& host() { return host_; }
  FakeDesktop& desktop() { return desktop_; }

 private:
  TempDir dir_;
  FakeDesktop desktop_;
  std::unique_ptr<ScopedEnv> env_[4];
  std::shared_ptr<Managed> managed_;
  platform::HeadlessHost host_;
  std::int64_t next_id_ = 1;
};

// The value of a reply that must have succeeded / failed (fails the test otherwise).
json ok_value(const json& reply);
json err_value(const json& reply);

}  // namespace vexlo::test
