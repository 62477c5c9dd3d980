/*
 * Test helpers: a uniquely named temporary folder that removes itself, file read and write,
 * environment changes undone on destruction, and TestApp, which points the XDG folders and HOME
 * into its folder, sets the app up with in-memory credentials and a fake desktop, and sends wire
 * messages through a headless host. Replies are matched to calls by id.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "app/setup.h"
#include "app/wire.h"
#include "config/app_config.h"
#include "platform/credentials.h"

namespace vexlo::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // Process id, a per-process counter and a random number keep names apart across test processes
  // and within one.
  path_ = fs::temp_directory_path() /
          ("vexlo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
  // Canonical, so tests comparing resolved paths see the same spelling even when the temporary
  // folder is reached through a link.
  path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> scratch_home_env(const fs::path& root) {
  fs::create_directories(root / "home");
  return {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
          "XDG_CACHE_HOME=" + (root / "cache").string(), "HOME=" + (root / "home").string()};
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // An unset variable leaves old_ empty, and the destructor then unsets it instead of restoring a
  // value.
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TestApp::TestApp(const std::function<void(const fs::path& data_dir)>& prepare) {
  // Set before setup_app so set-up finds the scratch folders; members die in reverse order, so
  // these are restored after the host and app go and before the folder is removed.
  env_[0] = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_.path() / "data").string());
  env_[1] = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  env_[2] = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir_.path() / "cache").string());
  env_[3] = std::make_unique<ScopedEnv>("HOME", (dir_.path() / "home").string());
  fs::create_directories(dir_.path() / "home");
  // Tests never touch the user's real keyring.
  SetupOptions options;
  options.args = {"vexlo-test"};
  options.credentials = std::make_shared<platform::MemoryCredentialStore>();
  options.desktop = desktop_.services();
  if (prepare) prepare(data_dir());
  auto managed = setup_app(options);
  // A failed set-up throws, so a built TestApp always holds a managed app.
  if (!managed) throw std::runtime_error("set-up failed: " + managed.error());
  managed_ = *managed;
}

TestApp::~TestApp() = default;

fs::path TestApp::data_dir() const { return dir_.path() / "data" / config::identifier; }

std::int64_t TestApp::send(const std::string& cmd, const json& args) {
  // Ids start at 1 and grow by one for each call of this app.
  const std::int64_t id = next_id_++;
  handle_wire_message(json{{"id", id}, {"cmd", cmd}, {"args", args}}, *managed_, host_);
  return id;
}

json TestApp::wait(std::int64_t id, std::chrono::milliseconds timeout) {
  json reply = host_.wait_reply(id, timeout);
  // A timeout records a failure but still returns the null reply, and the test goes on.
  if (reply.is_null()) ADD_FAILURE() << "no reply to call " << id;
  return reply;
}

json TestApp::call(const std::string& cmd, const json& args, std::chrono::milliseconds timeout) {
  return wait(send(cmd, args), timeout);
}

json ok_value(const json& reply) {
  // EXPECT lets the test go on; a reply with no value gives null.
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  return reply.value("value", json());
}

json err_value(const json& reply) {
  EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
  return reply.value("value", json());
}

}  // namespace vexlo::test
