#include "mcp/transport/message_reader.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

std::string nested(std::size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Where the nesting limit falls: a part that starts at the 128th level is
// left out and marked, the rest of the message kept; one level less is kept
// whole. Only an answer goes on with a part left out.
TEST(ReadMessage, LeavesOutWhatIsNestedTooDeepAndKeepsTheRest) {
  const std::string answer = R"({"id":3,"result":{"keep":1,"deep":)" + nested(126, "1") + "}}";
  auto read = read_message(answer);
  ASSERT_TRUE(read.value) << read.error;
  EXPECT_TRUE(holds_cut(*read.value));
  EXPECT_FALSE(holds_cut((*read.value)["result"]["keep"]));
  EXPECT_EQ((*read.value)["id"], 3);

  const std::string shallow = R"({"id":3,"result":{"keep":1,"deep":)" + nested(125, "1") + "}}";
  read = read_message(shallow);
  ASSERT_TRUE(read.value);
  EXPECT_FALSE(holds_cut(*read.value));
  EXPECT_EQ(*read.value, *parse_json(shallow));

  std::vector<std::string> got;
  int ignored = 0;
  const InboundHandler keep = [&](Inbound item) {
    got.push_back(dump_json(std::get<InboundMessage>(item).value["id"]));
  };
  const std::string batch = "[" + answer + R"(,{"id":5,"method":"m","params":)" + nested(200) + R"(},{"id":6}])";
  deliver_read_message(read_message(batch), keep, [&] { ++ignored; });
  EXPECT_EQ(got, (std::vector<std::string>{"3", "6"}));
  EXPECT_EQ(ignored, 1);
}

// No JSON text reads as the cut mark.
TEST(ReadMessage, NoTextReadsAsTheCutMark) {
  for (const std::string text : {R"({"bytes":[],"subtype":25461})", R"("")", "[]", "null"}) {
    const auto read = read_message(text);
    ASSERT_TRUE(read.value) << text;
    EXPECT_FALSE(holds_cut(*read.value)) << text;
  }
  EXPECT_TRUE(holds_cut(json::array({json::object({{"a", cut_mark()}})})));
}

}  // namespace
}  // namespace vexlo
