/*
 * Tests setup_app, which builds the Managed objects from the launch arguments, the XDG folders and
 * HOME, and the stored mcp.json and shell.json. Each test points those variables into a temporary
 * folder, either through SetupEnv or through test::TestApp, and passes an in-memory credential
 * store. The tests hold set-up to reading only, keep an invalid or unreadable document in place
 * with defaults in force and every change refused with the read error, and make a data folder that
 * cannot be made or checked fail set-up with the system's error text.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "config/app_config.h"
#include "mcp/mcp_manager.h"
#include "platform/credentials.h"
#include "shell/shell_state.h"
#include "support/failing_opens.h"
#include "support/test_env.h"
#include "update/update_state.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace {
namespace fs = std::filesystem;

// XDG folders and HOME inside a temporary folder.
class SetupEnv {
 public:
  // dir_ is declared before the ScopedEnv members, so it exists when their initialisers ask for
  // its path and is removed only after they have restored the variables.
  SetupEnv()
      : data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        cache_("XDG_CACHE_HOME", (dir_.path() / "cache").string()),
        home_("HOME", (dir_.path() / "home").string()) {}
  fs::path data_dir() const { return dir_.path() / "data" / config::identifier; }
  const fs::path& root() const { return dir_.path(); }

 private:
  test::TempDir dir_;
  test::ScopedEnv data_, config_, cache_, home_;
};

SetupOptions options_for(std::vector<std::string> args) {
  SetupOptions o;
  o.args = std::move(args);
  // A fresh in-memory store for each call; the first test checks that the MCP manager is handed
  // this very pointer.
  o.credentials = std::make_shared<platform::MemoryCredentialStore>();
  return o;
}

// Records a test failure with set-up's error text, which is streamed only on failure, and returns
// nullptr so the caller's ASSERT_TRUE stops there.
std::shared_ptr<Managed> set_up(std::vector<std::string> args) {
  auto managed = setup_app(options_for(std::move(args)));
  EXPECT_TRUE(managed) << (managed ? "" : managed.error());
  return managed ? *managed : nullptr;
}

TEST(Setup, CreatesEveryManagedObjectAndThePrivateDataFolder) {
  SetupEnv env;
  auto options = options_for({"vexlo"});
  // A supplied update state is kept as it is, not replaced by a new one.
  options.update = std::make_shared<UpdateState>();
  auto update = options.update;
  auto managed = setup_app(options);
  ASSERT_TRUE(managed);
  const Managed& m = **managed;
  EXPECT_TRUE(m.runtime && m.data && m.groups && m.mcp && m.st && m.api && m.state);
  EXPECT_EQ(m.mcp->options().secrets, options.credentials);
  EXPECT_EQ(m.update, update);  // the one start-up made
  // Masking with perms::all and comparing to owner_all means mode 0700 exactly: only the owner may
  // read, write or enter.
  EXPECT_EQ(fs::status(env.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(m.mcp->options().store_path, env.data_dir() / "mcp.json");
  EXPECT_EQ(m.mcp->options().home, env.root() / "home");
  EXPECT_EQ(m.st->settings_path(), env.data_dir() / "shell.json");
  EXPECT_EQ(m.st->tray_id(), "tray-app.vexlo.desktop");
  EXPECT_FALSE(m.st->start_hidden());
  EXPECT_EQ(m.st->language(), "en");
  EXPECT_FALSE(m.st->quitting);
  EXPECT_FALSE(m.st->page_ready);
  // Set-up reads; it writes nothing into the data folder.
  EXPECT_TRUE(fs::is_empty(env.data_dir()));
}

TEST(Setup, ProtectedFoldersAreDataConfigAndCacheOnce) {
  SetupEnv env;
  // Each folder is the identifier under its XDG base, in the order data, config, cache.
  const auto dirs = protected_folders(env.data_dir());
  EXPECT_EQ(dirs, (std::vector<fs::path>{env.data_dir(), env.root() / "config" / config::identifier,
                                         env.root() / "cache" / config::identifier}));
  // With the config home equal to the data home, the config folder is the data folder, so it is
  // listed once and two folders remain.
  test::ScopedEnv same_config("XDG_CONFIG_HOME", (env.root() / "data").string());
  EXPECT_EQ(protected_folders(env.data_dir()).size(), 2u);
}

TEST(Setup, UnreadableDocumentsGiveDefaultsAndStayUntouched) {
  SetupEnv env;
  // Valid JSON that breaks the expected shapes: servers is not an array and closeToTray is not a
  // boolean.
  const std::string mcp = R"({"servers":{"not":"an array"}})";
  const std::string shell = R"({"closeToTray":"yes"})";
  test::write_file(env.data_dir() / "mcp.json", mcp);
  test::write_file(env.data_dir() / "shell.json", shell);
  auto m = set_up({"vexlo"});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->mcp->store().servers.empty());
  EXPECT_EQ(m->st->settings().hotkey, std::optional<std::string>("Ctrl+Alt+Space"));
  EXPECT_EQ(test::read_file(env.data_dir() / "mcp.json"), mcp);
  EXPECT_EQ(test::read_file(env.data_dir() / "shell.json"), shell);
  // Exactly the two files remain: nothing was set aside or written beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.data_dir()), fs::directory_iterator()), 2);
}

// An MCP document that breaks a record rule, or does not parse, is never
// lost: the store starts empty, standard error names the file and what is
// wrong, every change is refused with the same words and the file stays,
// until the user puts it aside.
TEST(Setup, AnMcpDocumentThatIsNoDocumentIsNeverReplacedUnseen) {
  // One case for each failure kind: a record missing a field, JSON that is not an object, and text
  // that does not parse, which carries the parser's own message.
  const struct {
    std::string stored;
    std::string told;
  } cases[] = {
      {R"({"reviews":{"p1":{"d":{"hash":"h","approved":true}}}})", "reviews.p1.d: missing at"},
      // The file is named once, by its path.
      {"42", "not an object"},
      {"{not json",
       "parse error at line 1, column 3: syntax error while parsing object key - invalid literal; last read: '{no'; "
       "expected string literal"},
  };
  for (const auto& c : cases) {
    SetupEnv env;
    const fs::path path = env.data_dir() / "mcp.json";
    test::write_file(path, c.stored);
    testing::internal::CaptureStderr();
    auto m = set_up({"vexlo"});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m);
    // The message is the path, a colon and the reason, so the file is named once.
    EXPECT_NE(said.find(path.string() + ": " + c.told), std::string::npos) << said;
    EXPECT_TRUE(m->mcp->store().reviews.empty());

    const auto add = [&](const char* name) {
      return m->mcp->change_store([&](Doc& doc) { doc.servers.push_back({name, HttpConfig{"https://h/"}}); });
    };
    // A change is refused with the fixed prefix shown, followed by the same text as the start-up
    // message.
    EXPECT_EQ(add("a").error(), "Okunamadı: " + path.string() + ": " + c.told);
    EXPECT_EQ(test::read_file(path), c.stored);
    // set_store_aside gives the path the file was moved to; after that, changes are accepted and
    // start from an empty store, so the saved file holds only a and b.
    const auto aside = m->mcp->set_store_aside();
    ASSERT_TRUE(aside && *aside);
    EXPECT_EQ(test::read_file(**aside), c.stored);
    ASSERT_TRUE(add("a"));
    ASSERT_TRUE(add("b"));
    EXPECT_EQ(json::parse(test::read_file(path))["servers"].size(), 2u);
  }
}

// An MCP document that cannot be read at start (out of descriptors) is no
// broken one: it stays in place, every change of the stored servers is
// refused while it cannot be read, and the servers load at the first MCP
// command after it can.
TEST(Setup, AnMcpDocumentThatCannotBeReadIsNeitherKeptAsideNorReplaced) {
  const std::string stored = R"({"servers":[{"name":"one","transport":{"kind":"http","url":"https://h/"}},)"
                             R"({"name":"two","transport":{"kind":"http","url":"https://h/"}}]})";
  std::optional<test::FailingOpens> failing;
  testing::internal::CaptureStderr();
  test::TestApp app([&](const fs::path& data_dir) {
    test::write_file(data_dir / "mcp.json", stored);
    // The failing opens begin inside the callback, after the file has been written, so set-up
    // meets a read failure and not a bad document.
    failing.emplace("mcp.json", EMFILE, -1);
  });
  const std::string said = testing::internal::GetCapturedStderr();
  // A failed read must not be reported as a document that does not parse.
  EXPECT_EQ(said.find("not a JSON document"), std::string::npos) << said;
  const fs::path path = app.data_dir() / "mcp.json";
  const json three = {{"name", "three"}, {"transport", {{"kind", "http"}, {"url", "https://h/"}}}};
  const json save = {{"server", three}, {"secrets", json::object()}};
  // Saves and removals are both refused with the system's error text, and the file keeps its
  // bytes.
  EXPECT_EQ(test::err_value(app.call("mcp_user_save", save)),
            "Okunamadı: " + path.string() + ": " + os_error_text(EMFILE));
  EXPECT_EQ(test::err_value(app.call("mcp_user_remove", {{"name", "one"}})),
            "Okunamadı: " + path.string() + ": " + os_error_text(EMFILE));
  EXPECT_EQ(test::read_file(path), stored);

  // Once opens succeed again, the first MCP command loads the stored servers, so the save appends
  // three after one and two instead of replacing them.
  failing.reset();
  test::ok_value(app.call("mcp_user_save", save));
  std::vector<std::string> names;
  const json saved = json::parse(test::read_file(path));
  for (const json& server : saved["servers"]) names.push_back(server["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  for (const auto& entry : fs::directory_iterator(app.data_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("mcp.json.invalid-")) << entry.path();
  }
}

// A folder where mcp.json should be: saves are refused, naming it.
TEST(Setup, AnMcpDocumentThatIsAFolderRefusesSaves) {
  // A directory sits at the document's path: saves fail with EISDIR and the directory is left in
  // place.
  test::TestApp app([](const fs::path& data_dir) { fs::create_directories(data_dir / "mcp.json"); });
  const json server = {{"name", "a"}, {"transport", {{"kind", "http"}, {"url", "https://h/"}}}};
  EXPECT_EQ(test::err_value(app.call("mcp_user_save", {{"server", server}, {"secrets", json::object()}})),
            "Okunamadı: " + (app.data_dir() / "mcp.json").string() + ": " + os_error_text(EISDIR));
  EXPECT_TRUE(fs::is_directory(app.data_dir() / "mcp.json"));
}

// shell.json that cannot be read at start: the defaults are in force, a
// change is refused while it still cannot be read, and once it can, the
// change applies to what is stored.
TEST(Setup, ShellSettingsThatCannotBeReadAreNotReplacedByTheDefaults) {
  const std::string stored = R"({"closeToTray":true,"hotkey":null})";
  std::optional<test::FailingOpens> failing;
  test::TestApp app([&](const fs::path& data_dir) {
    test::write_file(data_dir / "shell.json", stored);
    failing.emplace("shell.json", EIO, -1);
  });
  const fs::path path = app.data_dir() / "shell.json";
  // The stored closeToTray true is not in force; the default is.
  EXPECT_FALSE(app.managed().st->settings().close_to_tray);
  const json patch = {{"patch", {{"notifications", false}}}};
  EXPECT_EQ(test::err_value(app.call("shell_settings_set", patch)),
            "Okunamadı: " + path.string() + ": " + os_error_text(EIO));
  EXPECT_EQ(test::read_file(path), stored);

  failing.reset();
  // Once the read succeeds, the patch merges into the stored values: closeToTray and the null
  // hotkey survive next to the new notifications entry.
  test::ok_value(app.call("shell_settings_set", patch));
  const json saved = json::parse(test::read_file(path));
  EXPECT_EQ(saved["closeToTray"], true);
  EXPECT_EQ(saved["notifications"], false);
  EXPECT_EQ(saved["hotkey"], nullptr);
}

TEST(Setup, ReadsStoredDocuments) {
  SetupEnv env;
  test::write_file(env.data_dir() / "mcp.json",
                   R"({"servers":[{"name":"a","transport":{"kind":"http","url":"https://x"}}]})");
  test::write_file(env.data_dir() / "shell.json", R"({"closeToTray":true,"hotkey":null})");
  auto m = set_up({"vexlo"});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mcp->store().servers.size(), 1u);
  EXPECT_TRUE(m->st->settings().close_to_tray);
  // A stored null hotkey reads as no hotkey, unlike the default used when the document is
  // unusable.
  EXPECT_EQ(m->st->settings().hotkey, std::nullopt);
}

TEST(Setup, LaunchArgumentsSetTheHiddenFlagAndQueueADeepLink) {
  SetupEnv env;
  // Only the first vexlo link is queued; the second is dropped.
  auto m = set_up({"/usr/bin/vexlo", "--minimized", "vexlo://open/chat", "vexlo://second"});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->st->start_hidden());
  EXPECT_EQ(m->st->take_pending_links(), std::vector<std::string>{"vexlo://open/chat"});
  // The flag is matched case-sensitively: --MINIMIZED neither hides the window nor is taken as a
  // link.
  auto plain = set_up({"/usr/bin/vexlo", "--MINIMIZED"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->st->start_hidden());
  EXPECT_TRUE(plain->st->take_pending_links().empty());
}

// A data folder that cannot be made, or looked at, fails set-up with the
// error that happened.
TEST(Setup, FailsWhenTheDataFolderCannotBeMade) {
  SetupEnv env;
  // A file where the data base should be a folder makes creating the data folder fail with
  // ENOTDIR.
  test::write_file(env.root() / "blocker", "a file where a folder should be");
  {
    test::ScopedEnv data("XDG_DATA_HOME", (env.root() / "blocker").string());
    auto managed = setup_app(options_for({"vexlo"}));
    ASSERT_FALSE(managed);
    EXPECT_EQ(managed.error(), "cannot create the data folder " +
                                   (env.root() / "blocker" / config::identifier).string() + ": " +
                                   os_error_text(ENOTDIR));
  }
  for (const int error : {EMFILE, EIO, EACCES}) {
    // Each error is injected into stat calls on paths naming the identifier, and set-up must
    // report it in the same words as a failed creation.
    test::FailingCalls failing(test::FileCall::stat, std::string(config::identifier), error, -1);
    auto managed = setup_app(options_for({"vexlo"}));
    ASSERT_FALSE(managed);
    EXPECT_EQ(managed.error(),
              "cannot create the data folder " + env.data_dir().string() + ": " + os_error_text(error));
  }
}

}  // namespace
}  // namespace vexlo
