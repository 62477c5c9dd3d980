// The overview over a stored-servers file that cannot be read, and once it
// can be again, through the command table of a set-up app.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/os_error.h"
#include "mcp/mcp_manager.h"
#include "platform/data_folder_lock.h"
#include "store/json_file.h"
#include "support/failing_opens.h"
#include "support/held_folder.h"
#include "support/odd_files.h"
#include "support/test_env.h"
#include "support/write_steps.h"

namespace vexlo::test {
namespace {
namespace fs = std::filesystem;

json stored_http_server(const std::string& name) {
  return {{"name", name}, {"transport", {{"kind", "http"}, {"url", "https://h/"}}}};
}

std::vector<std::string> names_of(const json& servers) {
  std::vector<std::string> names;
  for (const auto& server : servers) names.push_back(server["name"]);
  return names;
}

// Everything in the data folder whose name begins with "mcp.".
std::vector<std::string> mcp_files(const fs::path& data_dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("mcp.")) names.push_back(name);
  }
  return names;
}

const std::string stored = dump_json({{"servers", {stored_http_server("one"), stored_http_server("two")}},
                                      {"allow", {{"p0123456789abcdef", {{{"server", "u:one"}, {"tool", "read"}}}}}}});
const json stored_rules = json::parse(R"([{"project":"p0123456789abcdef","server":"u:one","tool":"read"}])");

// mcp.json that cannot be read, for a passing fault or for what stands
// there: the overview and the ensure answer the project's servers with
// storeError "<path>: <error>", the always-allowed tools and every change of
// the stored document are refused naming it (no list of rules is told as
// none), and nothing is written over it or beside it.
TEST(McpOverview, AStoredServersFileThatCannotBeReadIsNamedBesideTheProjectServers) {
  struct Case {
    std::string name;
    std::optional<std::string> odd_kind;  // else the file holds `stored` and its opens fail
    int error;                            // of the opens
    std::string said;                     // of the file
  };
  std::vector<Case> cases = {{"EACCES (another user's file)", std::nullopt, EACCES, os_error_text(EACCES)},
                             {"EMFILE", std::nullopt, EMFILE, os_error_text(EMFILE)}};
  for (const auto& odd : odd_files()) cases.push_back({odd.kind, odd.kind, 0, odd.said});

  TempDir projects;
  const fs::path root = projects / "app";
  write_file(root / ".mcp.json", R"({"mcpServers":{"docs":{"command":"python3","args":["x.py"]}}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FailingOpens> failing;
    TestApp app([&](const fs::path& data_dir) {
      if (c.odd_kind) {
        plant_odd_file(data_dir / "mcp.json", *c.odd_kind);
      } else {
        write_file(data_dir / "mcp.json", stored);
        failing.emplace("mcp.json", c.error, -1);
      }
    });
    const fs::path path = app.data_dir() / "mcp.json";
    const std::string store_error = path.string() + ": " + c.said;
    const std::string key = ok_value(app.call("project_open", {{"path", root.string()}}))["key"];

    for (const auto& [cmd, args] : {std::pair{"mcp_overview", json{{"project", key}}},
                                    std::pair{"mcp_ensure", json{{"project", key}, {"waitMs", 0}}}}) {
      const json overview = ok_value(app.call(cmd, args));
      EXPECT_EQ(overview["storeError"], store_error) << cmd;
      ASSERT_EQ(overview["servers"].size(), 1u) << cmd;
      EXPECT_EQ(overview["servers"][0]["key"], "p:" + key + ":docs");
      EXPECT_EQ(overview["servers"][0]["review"], "needs_review");
      EXPECT_EQ(overview["projectFile"]["present"], true);
    }
    // Without a project: the same error, no server.
    const json alone = ok_value(app.call("mcp_overview"));
    EXPECT_EQ(alone["storeError"], store_error);
    EXPECT_TRUE(alone["servers"].empty());

    const std::string refusal = "Okunamadı: " + store_error;
    EXPECT_EQ(err_value(app.call("mcp_allow_list")), refusal);
    const json hash = ok_value(app.call("mcp_overview", {{"project", key}}))["servers"][0]["defHash"];
    EXPECT_EQ(
        err_value(app.call("mcp_user_save", {{"server", stored_http_server("three")}, {"secrets", json::object()}})),
        refusal);
    EXPECT_EQ(err_value(app.call("mcp_project_review",
                                 {{"project", key}, {"name", "docs"}, {"hash", hash}, {"approve", true}})),
              refusal);

    failing.reset();
    EXPECT_EQ(mcp_files(app.data_dir()), std::vector<std::string>{"mcp.json"});
    if (!c.odd_kind) {
      EXPECT_EQ(read_file(path), stored);
    }
  }
}

// mcp.json that could not be read at start and can be now: the first
// overview shows its servers, and the first list of rules its rules. One
// found broken by that read is told as one that cannot be read, and no save
// replaces it.
TEST(McpOverview, AStoredServersFileReadableAgainShowsAtTheFirstOverview) {
  {
    std::optional<FailingOpens> failing;
    TestApp app([&](const fs::path& data_dir) {
      write_file(data_dir / "mcp.json", stored);
      failing.emplace("mcp.json", EMFILE, -1);
    });
    failing.reset();
    EXPECT_EQ(ok_value(app.call("mcp_allow_list")), stored_rules);
    const json overview = ok_value(app.call("mcp_overview"));
    EXPECT_EQ(names_of(overview["servers"]), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(overview["storeError"], nullptr);
  }
  {
    const std::string broken = R"({"servers":[{"name":"no transport"}]})";
    std::optional<FailingOpens> failing;
    TestApp app([&](const fs::path& data_dir) {
      write_file(data_dir / "mcp.json", stored);
      failing.emplace("mcp.json", EMFILE, -1);
    });
    failing.reset();
    write_file(app.data_dir() / "mcp.json", broken);
    const json overview = ok_value(app.call("mcp_overview"));
    const std::string told = (app.data_dir() / "mcp.json").string() + ": servers[0]: missing transport";
    EXPECT_TRUE(overview["servers"].empty());
    EXPECT_EQ(overview["storeError"], told);
    EXPECT_EQ(
        err_value(app.call("mcp_user_save", {{"server", stored_http_server("three")}, {"secrets", json::object()}})),
        "Okunamadı: " + told);
    EXPECT_EQ(read_file(app.data_dir() / "mcp.json"), broken);
    EXPECT_EQ(mcp_files(app.data_dir()), std::vector<std::string>{"mcp.json"});
  }
}

// A stored-servers file that reads but holds members this version does not
// keep (another client's "mcpServers", a later version's members) is kept
// whole beside it before the first save replaces it, and the overview says
// where; a file that holds only what is kept is replaced as it stands.
TEST(McpOverview, AStoredServersFileWithMembersItDoesNotKeepIsKeptAsideBeforeASave) {
  const struct {
    const char* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"another client's shape", R"({"mcpServers":{"fs":{"command":"npx","args":["-y","server"]}}})", true},
      {"a later version", R"({"servers":[],"version":99,"extra":{"a":1}})", true},
      {"a member of a server", R"({"servers":[{"name":"a","transport":{"kind":"stdio","command":"x","cwd":"/"}}]})",
       true},
      {"only what is kept", stored, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app([&](const fs::path& data_dir) { write_file(data_dir / "mcp.json", c.text); });
    EXPECT_EQ(ok_value(app.call("mcp_overview"))["storeKeptAside"], nullptr);
    ok_value(app.call("mcp_user_save", {{"server", stored_http_server("three")}, {"secrets", json::object()}}));
    ok_value(app.call("mcp_user_save", {{"server", stored_http_server("four")}, {"secrets", json::object()}}));
    const json overview = ok_value(app.call("mcp_overview"));
    EXPECT_TRUE(json::parse(read_file(app.data_dir() / "mcp.json")).contains("servers"));
    std::vector<std::string> aside;
    for (const std::string& name : mcp_files(app.data_dir())) {
      if (name.starts_with("mcp.json.invalid-")) aside.push_back(name);
    }
    if (!c.kept) {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(overview["storeKeptAside"], nullptr);
      continue;
    }
    // Kept once, by the first save, byte for byte.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(app.data_dir() / aside[0]), c.text);
    EXPECT_EQ(overview["storeKeptAside"], (app.data_dir() / aside[0]).string());
  }
}

// A save that keeps the stored-servers file aside while the data folder is
// moved away and another program takes a fresh one at its name: the file is
// kept in the folder this program holds, which moved, and the save that
// follows is refused; the other's file stays as it is, and the overview
// names the file kept by the data folder's name.
TEST(McpOverview, AFileKeptAsideBeforeASaveIsKeptInTheFolderHeld) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path moved = dir / "moved";
  const auto hold = [](const fs::path& folder) { return std::make_shared<PathLocks>(test::hold_data_folder(folder)); };
  const std::string theirs = R"({"mcpServers":{}})";
  McpManagerOptions options;
  options.store_path = data / "mcp.json";
  options.store_unkept_members = true;
  options.documents = hold(data);
  write_file(options.store_path, theirs);
  const auto manager = McpManager::create(options);
  std::shared_ptr<PathLocks> others;
  const BeforeWriteStep step(WriteStep::link, "mcp.", [&] {
    fs::rename(data, moved);
    others = hold(data);
    write_file(data / "mcp.json", stored);
  });
  EXPECT_EQ(manager->change_store([](Doc& doc) { doc.servers.clear(); }).error(),
            "Yazılamadı: " + data.string() + ": Stale file handle (os error 116)");
  ASSERT_TRUE(step.ran());
  const json kept = manager->overview(std::nullopt)["storeKeptAside"];
  ASSERT_TRUE(kept.is_string()) << kept.dump();
  const fs::path aside = kept.get<std::string>();
  EXPECT_EQ(aside.parent_path(), data);
  EXPECT_EQ(read_file(moved / aside.filename()), theirs);
  EXPECT_EQ(mcp_files(data), std::vector<std::string>{"mcp.json"});
  EXPECT_EQ(read_file(data / "mcp.json"), stored);
  EXPECT_EQ(read_file(moved / "mcp.json"), theirs);
}

}  // namespace
}  // namespace vexlo::test
