#include "mcp/mcp_manager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "mcp/mcp_doc.h"

namespace vexlo {
namespace {

TEST(McpDoc, ReadableDocumentsKeepTheirMembersOthersAreEmpty) {
  const json empty = empty_mcp_doc();
  EXPECT_EQ(dump_json(empty), R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[],"toolSnapshots":{}})");
  const json servers = json::parse(R"([{"name":"a","transport":{"kind":"stdio","command":"x"}}])");
  const struct {
    const char* stored;
    json expected;
  } cases[] = {
      {"null", empty},
      {"7", empty},
      {"\"doc\"", empty},
      {"{}", empty},
      {R"({"servers":[{"name":"a","transport":{"kind":"stdio","command":"x"}}],"extra":1})",
       [&] {
         json d = empty;
         d["servers"] = servers;
         return d;
       }()},
      {R"({"servers":{}})", empty},
      {R"({"servers":null})", empty},
      {R"({"allow":[]})", empty},
      {R"({"toolSnapshots":{"u:a":{"t":"abc"}},"reviews":"x"})", empty},
      {R"([[],{"p1":{}}])",
       [&] {
         json d = empty;
         d["projectPrefs"] = json::parse(R"({"p1":{}})");
         return d;
       }()},
      {R"([[],{},{},{},{},{}])", empty},
  };
  for (const auto& c : cases) EXPECT_EQ(read_mcp_doc(json::parse(c.stored)), c.expected) << c.stored;
}

TEST(McpManager, StopAllEmptiesTheTableAndClosesEveryLiveServer) {
  auto manager = McpManager::create(McpManagerOptions{"app.vexlo.desktop", "/tmp/mcp.json", empty_mcp_doc(), "/", {}});
  std::atomic<int> closed{0};
  auto live = std::make_shared<ServerSlot>("u:live");
  live->connected([&] { ++closed; });
  auto idle = std::make_shared<ServerSlot>("p:p0123456789abcdef:idle");
  manager->insert_slot(live);
  manager->insert_slot(idle);

  manager->stop_all();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(manager->find_slot("u:live"), nullptr);
  EXPECT_EQ(manager->find_slot("p:p0123456789abcdef:idle"), nullptr);
  EXPECT_EQ(live->status(), ServerStatus::stopped);
  ASSERT_EQ(live->log_lines().size(), 1u);
  EXPECT_TRUE(live->log_lines()[0].ends_with(" stopped"));
  EXPECT_TRUE(idle->log_lines().empty());  // nothing was running there

  manager->stop_all();  // nothing left: nothing happens
  EXPECT_EQ(closed, 1);
}

TEST(McpManager, AReplacedSlotIsStopped) {
  auto manager = McpManager::create(McpManagerOptions{});
  int closed = 0;
  auto first = std::make_shared<ServerSlot>("u:a");
  first->connected([&] { ++closed; });
  manager->insert_slot(first);
  manager->insert_slot(std::make_shared<ServerSlot>("u:a"));
  EXPECT_EQ(closed, 1);
  EXPECT_NE(manager->find_slot("u:a"), first);
}

TEST(ServerSlot, LogLinesCarryTheTimeAndKeepTheNewestWithinTheCap) {
  ServerSlot slot("u:a");
  slot.log("hello");
  auto lines = slot.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 8u + 1u + 5u);
  EXPECT_EQ(lines[0][2], ':');
  EXPECT_EQ(lines[0][5], ':');
  EXPECT_TRUE(lines[0].ends_with(" hello"));
  const std::string big(1000, 'x');
  for (int i = 0; i < 300; ++i) slot.log(big);
  std::size_t bytes = 0;
  for (const auto& l : slot.log_lines()) bytes += l.size();
  EXPECT_LE(bytes, server_log_cap_bytes);
  EXPECT_GT(bytes, server_log_cap_bytes - 1100);
}

}  // namespace
}  // namespace vexlo
