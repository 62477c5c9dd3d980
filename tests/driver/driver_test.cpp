// vexlo-driver as a user would try it from a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/json.h"
#include "config/app_config.h"
#include "platform/fs_at.h"
#include "platform/single_instance.h"
#include "support/driver_process.h"
#include "support/frozen.h"
#include "support/mcp_driver.h"
#include "support/mcp_fixture.h"
#include "support/test_env.h"

namespace vexlo {
namespace {
using test::DriverProcess;
using test::ok_value;
using test::TempDir;
using test::xdg_env;

TEST(Driver, AnswersStoreCommandsAndRefusesUnknownNames) {
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  driver.send_line(R"({"id":1,"cmd":"settings_write","args":{"value":{"b":1,"a":2}}})");
  driver.send_line(R"({"id":2,"cmd":"settings_read"})");
  driver.send_line(R"({"id":3,"cmd":"local_doc_write","args":{"key":"k-1","value":[1,"ş"]}})");
  driver.send_line(R"({"id":4,"cmd":"local_doc_read","args":{"key":"k-1"}})");
  driver.send_line(R"({"id":5,"cmd":"no_such_command","args":{}})");
  driver.send_line(R"({"id":6,"cmd":"local_doc_read","args":{"key":null}})");
  driver.close_input();

  const std::vector<std::string> expected = {
      R"({"id":1,"kind":"reply","ok":true,"value":null})",
      R"({"id":2,"kind":"reply","ok":true,"value":{"a":2,"b":1}})",
      R"({"id":3,"kind":"reply","ok":true,"value":null})",
      R"({"id":4,"kind":"reply","ok":true,"value":[1,"ş"]})",
      R"({"id":5,"kind":"reply","ok":false,"value":"Command no_such_command not allowed by ACL"})",
      R"({"id":6,"kind":"reply","ok":false,"value":"invalid args `key` for command `local_doc_read`: invalid type: null, expected a string"})",
  };
  for (const auto& line : expected) {
    auto m = driver.read_message();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dump(), line);
  }
  EXPECT_FALSE(driver.read_message(std::chrono::seconds(10)));
  EXPECT_EQ(driver.wait_exit(), 0);
  EXPECT_EQ(test::read_file(dir / "data" / "app.vexlo.desktop" / "settings.json"), R"({"a":2,"b":1})");
}

TEST(Driver, AnswersLinesThatAreNotCalls) {
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  const std::vector<std::pair<std::string, json>> cases = {
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {R"({"cmd":"settings_read"})", nullptr},
      {R"({"id":"7","cmd":"settings_read"})", nullptr},
      {R"({"id":8,"cmd":5})", 8},
      {R"({"id":9,"cmd":"settings_read","args":[1]})", 9},
      // Lines that do not parse, answered under the id they still carry.
      {R"({"id":11,"cmd":"settings_read","args":{)", 11},
      {R"( {"cmd":"settings_read","args":{"a":[1,,"}"]},"id":12,"more":)", 12},
      {"{\"id\":13,\"cmd\":\"settings_read\",\"args\":{\"a\":\"\xff\"}}", 13},
      {R"({"id":14,"cmd":"settings_write","args":{"value":)" + std::string(128, '[') + std::string(128, ']') + "}}",
       14},
      {R"({"id":15.5,"cmd":"settings_read",)", nullptr},
  };
  for (const auto& [line, id] : cases) {
    driver.send_line(line);
    auto m = driver.read_message();
    ASSERT_TRUE(m) << line;
    EXPECT_EQ((*m)["kind"], "reply") << line;
    EXPECT_EQ((*m)["id"], id) << line;
    EXPECT_EQ((*m)["ok"], false) << line;
    EXPECT_TRUE((*m)["value"].is_string()) << line;
  }
  // Missing args count as {}.
  driver.send_line(R"({"id":10,"cmd":"settings_read"})");
  EXPECT_EQ(driver.read_reply(10).value()["ok"], true);
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

// What the page can send, the stores can keep: an argument nested as deep as
// a stored document may be, and text with half an emoji (as JavaScript
// writes a cut one) read as U+FFFD.
TEST(Driver, DeepArgumentsAndLoneSurrogatesAreAnswered) {
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::int64_t id = 1;
  for (const std::size_t depth : {126u, 127u}) {
    driver.send_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":"settings_write","args":{"value":)" + nested(depth) +
                     "}}");
    EXPECT_EQ(driver.read_reply(id).value()["ok"], true) << depth;
    driver.send_line(R"({"id":)" + std::to_string(id + 1) + R"(,"cmd":"settings_read"})");
    EXPECT_EQ(driver.read_reply(id + 1).value()["value"], json::parse(nested(depth))) << depth;
    id += 2;
  }
  driver.send_line(R"({"id":9,"cmd":"local_doc_write","args":{"key":"cut","value":"a\ud83d|\ude00|\ud83d\ude00"}})");
  EXPECT_EQ(driver.read_reply(9).value()["ok"], true);
  driver.send_line(R"({"id":10,"cmd":"local_doc_read","args":{"key":"cut"}})");
  EXPECT_EQ(driver.read_reply(10).value()["value"], "a\uFFFD|\uFFFD|\U0001F600");
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(Driver, TerminationSignalsTakeTheExitPath) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    DriverProcess driver(xdg_env(dir));
    driver.send_line(R"({"id":1,"cmd":"settings_read"})");
    ASSERT_TRUE(driver.read_reply(1));
    driver.signal(sig);
    EXPECT_EQ(driver.wait_exit(), 0) << sig;
  }
}

// A caller's own XDG folders and home never reach a test's driver: the
// test's entries replace the inherited ones of the same names.
TEST(Driver, TheTestsFoldersWinOverTheCallersOnes) {
  TempDir caller;
  std::vector<std::unique_ptr<test::ScopedEnv>> hostile;
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
    hostile.push_back(std::make_unique<test::ScopedEnv>(name, (caller / name).string()));
  }
  TempDir dir;
  const auto env = xdg_env(dir);
  const auto entries = test::child_env(env);
  for (const auto& wanted : env) {
    const auto name = wanted.substr(0, wanted.find('=') + 1);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(name); }),
              1)
        << name;
    EXPECT_NE(std::find(entries.begin(), entries.end(), wanted), entries.end()) << wanted;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "home"));

  DriverProcess driver(env);
  driver.send_line(R"({"id":1,"cmd":"settings_write","args":{"value":{"a":1}}})");
  ASSERT_TRUE(driver.read_reply(1));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
  EXPECT_EQ(test::read_file(dir / "data" / "app.vexlo.desktop" / "settings.json"), R"({"a":1})");
  EXPECT_TRUE(std::filesystem::is_empty(caller.path()));

  // An app set up in the test's process likewise, with a home that exists.
  {
    test::TestApp app;
    EXPECT_EQ(std::string(std::getenv("HOME")), (app.root() / "home").string());
    EXPECT_TRUE(std::filesystem::is_directory(app.root() / "home"));
    EXPECT_EQ(ok_value(app.call("settings_write", {{"value", {{"b", 2}}}})), nullptr);
    EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "settings.json"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(caller.path()));
}

// Under a file-size limit (ulimit -f) with its signal at the default action,
// as a shell leaves it, a write past the limit fails with its error: the
// driver stays, the old document stays and no temporary file is left.
TEST(Driver, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  struct sigaction before {};
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGXFSZ, &by_default, &before), 0);
  TempDir dir;
  DriverProcess driver(xdg_env(dir));
  ::sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(ok_value(driver.call("settings_write", {{"value", {{"keep", 1}}}})), nullptr);
  const rlimit limit{4096, 4096};
  ASSERT_EQ(::prlimit(driver.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);

  const auto data = dir / "data" / "app.vexlo.desktop";
  // Named by the writer's own temporary file.
  const std::string refused = test::err_value(driver.call("settings_write", {{"value", std::string(65'536, 'x')}}));
  EXPECT_TRUE(refused.starts_with("Yazılamadı: " + (data / "settings.").string() + std::to_string(driver.pid()) + "-"))
      << refused;
  EXPECT_TRUE(refused.ends_with(".tmp: File too large (os error 27)")) << refused;
  EXPECT_EQ(ok_value(driver.call("settings_read")), json({{"keep", 1}}));
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

// The driver takes the data folder's lock the app takes: beside a running
// app it refuses, naming that program, and writes nothing; an app started
// beside a running driver refuses at once, naming the driver; so does a
// second driver. (This test program stands for the app.)
TEST(Driver, RefusesADataFolderAnotherProgramHolds) {
  TempDir dir;
  const std::filesystem::path data = dir / "data" / std::string(config::identifier);
  const std::filesystem::path lock = data / "instance.lock";
  platform::SingleInstanceOptions options;
  options.dir = dir / "run";
  options.data_dir = data;
  // Its standard error as the first line it writes.
  const std::vector<std::string> said_on_stdout = {"sh", "-c", "exec \"$0\" 2>&1"};
  const auto refusal = [&](const std::string& holder) {
    return "vexlo-driver: the data folder " + data.string() + " is in use: " + holder + " holds " + lock.string();
  };
  {
    auto app = platform::claim_single_instance(options, {{"vexlo"}, "/"});
    ASSERT_TRUE(app);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::InstanceServer>>(*app));
    DriverProcess refused(xdg_env(dir), {}, said_on_stdout);
    EXPECT_EQ(refused.read_line(), refusal("driver_test (process " + std::to_string(::getpid()) + ")"));
    EXPECT_EQ(refused.wait_exit(), 1);
    EXPECT_FALSE(std::filesystem::exists(data / "settings.json"));
  }
  DriverProcess driver(xdg_env(dir));
  ok_value(driver.call("settings_write", {{"value", 1}}));
  const std::string holder = "vexlo-driver (process " + std::to_string(driver.pid()) + ")";
  options.launch_wait = std::chrono::seconds(60);
  const auto started = std::chrono::steady_clock::now();
  const auto app = platform::claim_single_instance(options, {{"vexlo"}, "/"});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().kind, platform::InstanceError::Kind::data_in_use);
  EXPECT_EQ(app.error().holder, holder);
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.launch_wait) << "waited for the driver to answer";
  DriverProcess second(xdg_env(dir), {}, said_on_stdout);
  EXPECT_EQ(second.read_line(), refusal(holder));
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_EQ(ok_value(driver.call("settings_read")), 1);
}

// The lock file's name removed, or replaced by a new file (empty, or a copy
// of the holder's record), while a driver holds the data folder: a second
// driver and an app still refuse, and once the first has ended the data
// folder is free again.
TEST(Driver, ALockFileRemovedOrReplacedUnderItsHolderLetsNoSecondIn) {
  for (const std::string change : {"removed", "replaced by an empty file", "replaced by a copy"}) {
    SCOPED_TRACE(change);
    TempDir dir;
    const std::filesystem::path data = dir / "data" / std::string(config::identifier);
    const std::filesystem::path lock = data / "instance.lock";
    const std::vector<std::string> said_on_stdout = {"sh", "-c", "exec \"$0\" 2>&1"};
    const std::string in_use = "vexlo-driver: the data folder " + data.string() + " is in use: ";
    {
      DriverProcess first(xdg_env(dir));
      ok_value(first.call("settings_write", {{"value", 1}}));
      const std::string record = test::read_file(lock);
      ASSERT_TRUE(std::filesystem::remove(lock));
      if (change != "removed") test::write_file(lock, change == "replaced by a copy" ? record : "");

      DriverProcess second(xdg_env(dir), {}, said_on_stdout);
      const auto said = second.read_line();
      ASSERT_TRUE(said);
      EXPECT_TRUE(said->starts_with(in_use)) << *said;
      if (change == "replaced by a copy") {
        EXPECT_EQ(*said, in_use + "vexlo-driver (process " + std::to_string(first.pid()) + ") holds " + lock.string());
      }
      EXPECT_EQ(second.wait_exit(), 1);

      platform::SingleInstanceOptions options;
      options.dir = dir / "run";
      options.data_dir = data;
      options.launch_wait = std::chrono::milliseconds(100);
      const auto app = platform::claim_single_instance(options, {{"vexlo"}, "/"});
      ASSERT_FALSE(app);
      EXPECT_EQ(app.error().kind, platform::InstanceError::Kind::data_in_use);
      EXPECT_EQ(ok_value(first.call("settings_read")), 1);
    }
    DriverProcess next(xdg_env(dir));
    EXPECT_EQ(ok_value(next.call("settings_read")), 1);
  }
}

// What a driver answers to a write of each kind: a document, a local
// document, a chat (its bucket held first), putting a document that does not
// parse aside (the allow list, which the caller has made so), and a purge.
std::vector<json> answers_to_writes(DriverProcess& driver, int value) {
  return {
      driver.call("settings_write", {{"value", value}}),
      driver.call("local_doc_write", {{"key", "k-1"}, {"value", value}}),
      driver.call("session_save", {{"bucket", "b1"}, {"id", "c1"}, {"meta", json::object()}, {"data", {{"v", value}}}}),
      driver.call("document_set_aside", {{"document", "allowlist"}}),
      driver.call("sessions_purge", {{"prefix", "u00000000-"}})};
}

// The data folder moved, removed, replaced by a link to another folder,
// mounted over, or its parent moved, while a driver holds it: a second
// driver takes the folder now at its name, and every write of the first is
// refused, naming the data folder; none lands in the second's folder.
TEST(Driver, AWriterWhoseDataFolderLeftItsNameWritesNothingThere) {
  namespace fs = std::filesystem;
  for (const std::string change : {"moved", "removed", "replaced by a link", "mounted over", "its parent moved"}) {
    SCOPED_TRACE(change);
    TempDir dir;
    const fs::path data = dir / "data" / std::string(config::identifier);
    const fs::path other = dir / "other";
    DriverProcess first(xdg_env(dir));
    ok_value(first.call("settings_write", {{"value", 1}}));
    fs::create_directories(other);
    if (change == "moved") {
      fs::rename(data, dir / "moved");
    } else if (change == "removed") {
      fs::remove_all(data);
    } else if (change == "replaced by a link") {
      fs::rename(data, dir / "moved");
      fs::create_directory_symlink(other, data);
    } else if (change == "mounted over") {
      ASSERT_EQ(::mount(other.c_str(), data.c_str(), nullptr, MS_BIND, nullptr), 0) << "mount needs root";
    } else {
      fs::rename(dir / "data", dir / "data.moved");
    }
    DriverProcess second(xdg_env(dir));
    ok_value(second.call("settings_write", {{"value", 2}}));
    test::write_file(data / "allowlist.json", "{");

    const std::string refused = "Yazılamadı: " + data.string() + ": Stale file handle (os error 116)";
    for (const json& answer : answers_to_writes(first, 3)) {
      EXPECT_EQ(answer["ok"], false) << answer.dump();
      EXPECT_EQ(answer["value"], refused);
    }
    EXPECT_EQ(ok_value(second.call("settings_read")), 2);
    EXPECT_EQ(test::read_file(data / "allowlist.json"), "{");
    EXPECT_FALSE(fs::exists(data / "local"));
    EXPECT_FALSE(fs::exists(data / "sessions"));
    if (change == "mounted over") ::umount2(data.c_str(), MNT_DETACH);
  }
}

// Whether the process `pid` has `path` open.
bool has_open(pid_t pid, const std::filesystem::path& path) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(it->path(), link_ec) == path) return true;
  }
  return false;
}

// A save that passed the check of the data folder and waits for its bucket
// (another process holds the bucket's lock) while the data folder is moved
// away and a second driver takes a fresh one at its name: what the save
// writes lands in the folder its driver holds, which moved, and nothing of
// it in the second driver's.
TEST(Driver, ASaveThatWaitedForItsBucketWritesOnlyInTheFolderItsDriverHolds) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path data = dir / "data" / std::string(config::identifier);
  const fs::path moved = dir / "moved";
  const auto save = [](const std::string& id) {
    return json{{"bucket", "b1"}, {"id", id}, {"meta", {{"id", id}, {"title", id}}}, {"data", {{"id", id}}}};
  };
  DriverProcess first(xdg_env(dir));
  ok_value(first.call("session_save", save("c0")));
  const fs::path bucket_lock = data / "sessions" / "b1" / "index.lock";
  platform::UniqueFd held(::open(bucket_lock.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  first.send({{"id", 1}, {"cmd", "session_save"}, {"args", save("c1")}});
  // The save waits for the bucket's lock.
  ASSERT_TRUE(test::eventually([&] { return has_open(first.pid(), bucket_lock); }));
  fs::rename(data, moved);
  DriverProcess second(xdg_env(dir));
  ok_value(second.call("session_save", save("c2")));
  held = platform::UniqueFd();

  const auto reply = first.read_reply(1);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_TRUE(fs::exists(moved / "sessions" / "b1" / "c1.json"));
  EXPECT_FALSE(fs::exists(data / "sessions" / "b1" / "c1.json"));
  const json listed = ok_value(second.call("sessions_list", {{"bucket", "b1"}}));
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], "c2");
  EXPECT_EQ(json::parse(test::read_file(moved / "sessions" / "b1" / "index.json")).size(), 2u);
}

// A purge that waits for a bucket (another process holds its lock) while
// the data folder is moved away and a second driver takes a fresh one at its
// name: what it removes after that is in the folder its driver holds, which
// moved, and nothing of the second driver's is removed.
TEST(Driver, APurgeThatWaitedForABucketRemovesNothingInAnotherDriversFolder) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path data = dir / "data" / std::string(config::identifier);
  const fs::path moved = dir / "moved";
  const auto save = [](const std::string& bucket) {
    return json{{"bucket", bucket}, {"id", "c1"}, {"meta", {{"id", "c1"}, {"title", "c1"}}}, {"data", json::object()}};
  };
  const json doc = {{"key", "u00000000-k"}};
  DriverProcess first(xdg_env(dir));
  ok_value(first.call("session_save", save("u00000000-a")));
  ok_value(first.call("local_doc_write", {{"key", "u00000000-k"}, {"value", 1}}));
  const fs::path bucket_lock = data / "sessions" / "u00000000-a" / "index.lock";
  platform::UniqueFd held(::open(bucket_lock.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  first.send({{"id", 1}, {"cmd", "sessions_purge"}, {"args", {{"prefix", "u00000000-"}}}});
  ASSERT_TRUE(test::eventually([&] { return has_open(first.pid(), bucket_lock); }));
  fs::rename(data, moved);
  DriverProcess second(xdg_env(dir));
  ok_value(second.call("session_save", save("u00000000-b")));
  ok_value(second.call("local_doc_write", {{"key", "u00000000-k"}, {"value", 2}}));
  held = platform::UniqueFd();

  const auto reply = first.read_reply(1);
  ASSERT_TRUE(reply.has_value());
  // The bucket it waited for is emptied through its folder held, which
  // moved with the data folder, as the local document is.
  EXPECT_EQ((*reply)["ok"], true) << reply->dump();
  EXPECT_EQ((*reply)["value"], 2);
  EXPECT_EQ(ok_value(second.call("local_doc_read", doc)), 2);
  EXPECT_EQ(ok_value(second.call("sessions_list", {{"bucket", "u00000000-b"}})).size(), 1u);
  EXPECT_FALSE(fs::exists(moved / "sessions" / "u00000000-a"));
  EXPECT_FALSE(fs::exists(moved / "local" / "u00000000-k.json"));
}

// A purge that cannot remove a local document names it by the data
// folder's name, however it reached it.
TEST(Driver, APurgeNamesWhatItCouldNotRemoveByTheDataFoldersName) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path local = dir / "data" / std::string(config::identifier) / "local";
  DriverProcess driver(xdg_env(dir));
  ok_value(driver.call("local_doc_write", {{"key", "u00000000-k"}, {"value", 1}}));
  const test::Frozen frozen(local, test::Frozen::Kind::folder);
  ASSERT_TRUE(frozen.ok());
  EXPECT_EQ(test::err_value(driver.call("sessions_purge", {{"prefix", "u00000000-"}})),
            "Silinemedi: " + (local / "u00000000-k.json").string() + ": Operation not permitted (os error 1)");
}

// What a driver's store tells of a bucket's files names them by the data
// folder's name, however it reached them: a failed save, and the index a
// rebuild kept aside.
TEST(Driver, TheStoreNamesABucketsFilesByTheDataFoldersName) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path bucket = dir / "data" / std::string(config::identifier) / "sessions" / "b1";
  DriverProcess driver(xdg_env(dir));
  const auto save = [&](const std::string& id) {
    return driver.call("session_save",
                       {{"bucket", "b1"}, {"id", id}, {"meta", {{"id", id}}}, {"data", json::object()}});
  };
  ok_value(save("c1"));
  fs::create_directories(bucket / "c2.json" / "inside");
  EXPECT_EQ(test::err_value(save("c2")),
            "Yazılamadı: " + (bucket / "c2.json").string() + ": Is a directory (os error 21)");

  test::write_file(bucket / "index.json", "{");
  ok_value(driver.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  driver.send({{"id", 1}, {"cmd", "sessions_list"}, {"args", {{"bucket", "b1"}}}});
  std::vector<json> before;
  const auto reply = driver.read_reply(1, &before);
  ASSERT_TRUE(reply.has_value());
  const auto told = std::find_if(before.begin(), before.end(), [](const json& m) { return m.contains("payload"); });
  ASSERT_NE(told, before.end()) << json(before).dump();
  const fs::path aside = (*told)["payload"]["aside"].get<std::string>();
  EXPECT_EQ(aside.parent_path(), bucket);
  EXPECT_EQ(test::read_file(aside), "{");
}

// A driver whose data folder left its name (moved away, a second driver's
// at the name now) never takes the second driver's notice of a rebuilt
// list: its list tells nothing, and the notice stays for the second.
TEST(Driver, AWriterWhoseDataFolderLeftItsNameTakesNoNoticeThere) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path data = dir / "data" / std::string(config::identifier);
  const fs::path record = data / "sessions" / "b1" / "index.rebuilt";
  const json chat = {{"bucket", "b1"}, {"id", "c1"}, {"meta", {{"id", "c1"}}}, {"data", json::object()}};
  DriverProcess first(xdg_env(dir));
  ok_value(first.call("session_save", chat));
  fs::rename(data, dir / "moved");
  DriverProcess second(xdg_env(dir));
  ok_value(second.call("session_save", chat));
  test::write_file(data / "sessions" / "b1" / "index.json", "{");
  ok_value(second.call("sessions_list", {{"bucket", "b1"}}));
  ASSERT_TRUE(fs::exists(record));

  ok_value(first.call("host_event_listen", {{"event", "sessions-rebuilt"}}));
  first.send({{"id", 1}, {"cmd", "sessions_list"}, {"args", {{"bucket", "b1"}}}});
  std::vector<json> before;
  ASSERT_TRUE(first.read_reply(1, &before).has_value());
  EXPECT_EQ(std::ranges::count_if(before, [](const json& m) { return m.contains("payload"); }), 0)
      << json(before).dump();
  EXPECT_TRUE(fs::exists(record));
}

// A driver started while its data folder cannot be written (the folder and
// its lock made immutable) holds nothing, and refuses its writes as a
// read-only folder's. Once the folder can be written, its first write takes
// the lock, where it is free, and a second driver then refuses to start;
// where a second driver took it first, every write of the first is refused.
TEST(Driver, ADriverStartedOnAReadOnlyDataFolderTakesTheLockAtItsFirstWrite) {
  namespace fs = std::filesystem;
  for (const bool second_first : {false, true}) {
    SCOPED_TRACE(second_first ? "the second driver first" : "the first driver first");
    TempDir dir;
    const fs::path data = dir / "data" / std::string(config::identifier);
    const fs::path lock = data / "instance.lock";
    {
      DriverProcess before(xdg_env(dir));
      ok_value(before.call("settings_write", {{"value", 1}}));
    }
    test::write_file(data / "allowlist.json", "{");
    std::optional<DriverProcess> first;
    {
      const test::Frozen frozen_lock(lock, test::Frozen::Kind::entry);
      const test::Frozen frozen_folder(data, test::Frozen::Kind::folder);
      ASSERT_TRUE(frozen_lock.ok() && frozen_folder.ok());
      first.emplace(xdg_env(dir));
      EXPECT_EQ(ok_value(first->call("settings_read")), 1);
      for (const json& answer : answers_to_writes(*first, 2)) {
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer["value"], "Yazılamadı: " + data.string() + ": Read-only file system (os error 30)");
      }
    }
    const std::vector<std::string> said_on_stdout = {"sh", "-c", "exec \"$0\" 2>&1"};
    if (second_first) {
      DriverProcess second(xdg_env(dir));
      ok_value(second.call("settings_write", {{"value", 3}}));
      for (const json& answer : answers_to_writes(*first, 2)) {
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer["value"], "Yazılamadı: " + data.string() + ": Device or resource busy (os error 16)");
      }
      EXPECT_EQ(ok_value(second.call("settings_read")), 3);
      EXPECT_EQ(test::read_file(data / "allowlist.json"), "{");
      EXPECT_FALSE(fs::exists(data / "local"));
    } else {
      for (const json& answer : answers_to_writes(*first, 2)) EXPECT_EQ(answer["ok"], true) << answer.dump();
      DriverProcess second(xdg_env(dir), {}, said_on_stdout);
      EXPECT_EQ(second.read_line(), "vexlo-driver: the data folder " + data.string() +
                                        " is in use: vexlo-driver (process " + std::to_string(first->pid()) +
                                        ") holds " + lock.string());
      EXPECT_EQ(second.wait_exit(), 1);
      EXPECT_EQ(ok_value(first->call("settings_read")), 2);
    }
  }
}

// A lock file that is no file (a folder or a FIFO at its name) is told as a
// lock that cannot be taken, naming it, not as a data folder in use.
TEST(Driver, ALockFileOfTheWrongKindIsToldAsSuch) {
  namespace fs = std::filesystem;
  for (const bool fifo : {false, true}) {
    TempDir dir;
    const fs::path data = dir / "data" / std::string(config::identifier);
    const fs::path lock = data / "instance.lock";
    fs::create_directories(data);
    if (fifo) {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else {
      fs::create_directories(lock);
    }
    const std::vector<std::string> said_on_stdout = {"sh", "-c", "exec \"$0\" 2>&1"};
    DriverProcess refused(xdg_env(dir), {}, said_on_stdout);
    const std::string why = fifo ? lock.string() + " is not a regular file"
                                 : "cannot open " + lock.string() + ": Is a directory (os error 21)";
    EXPECT_EQ(refused.read_line(), "vexlo-driver: the data folder " + data.string() + " cannot be locked: " + why);
    EXPECT_EQ(refused.wait_exit(), 1);
  }
}

// A driver moved away from the reaper it runs every child under starts no
// command and no stdio server, and says which file is missing: not the
// command's own program.
TEST(Driver, WithoutItsReaperItNamesTheMissingFile) {
  TempDir bin;
  const std::filesystem::path moved = bin / "vexlo-driver";
  std::error_code linked;
  std::filesystem::create_hard_link(VEXLO_DRIVER_PATH, moved, linked);
  if (linked) std::filesystem::copy_file(VEXLO_DRIVER_PATH, moved);
  test::McpDriver d(dump_json({{"servers", json::array({test::fake_user_server("a")})}}), {"--memory-credentials"},
                    moved.string());
  const std::string missing = (bin / "vexlo-reaper").string() + ": No such file or directory";

  TempDir projects;
  std::filesystem::create_directories(projects / "p");
  const std::string key = d.open_project(projects / "p");
  EXPECT_EQ(d.err("tool_run_command",
                  {{"project", key}, {"id", "c"}, {"command", "echo hi"}, {"onOutput", {{"__channel", 1}}}}),
            "Komut başlatılamadı: " + missing + " (os error 2)");

  d.ok("mcp_ensure", {{"waitMs", 60'000}});
  EXPECT_EQ(d.server_when("u:a", [](const json& s) { return !s["error"].is_null(); })["error"],
            "spawn_failed: " + missing);
}

TEST(Driver, SetUpFailureIsReported) {
  TempDir dir;
  test::write_file(dir / "data", "a file where the data folder's parent should be");
  DriverProcess driver(xdg_env(dir));
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 1);
}

}  // namespace
}  // namespace vexlo
