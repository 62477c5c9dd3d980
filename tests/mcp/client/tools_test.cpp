/*
 * Tests how MCP tool listings and tool calls become cleaned, bounded entries and text. tool_entry
 * checks one listed element, cleans its description and fingerprints it. list_tools pages through
 * tools/list, drops bad and repeated names and bounds the whole list with BoundedToolList.
 * render_tool_result turns a tools/call result into one text with error and truncation flags.
 * ScriptedClient answers each request with the lambda given to answer_with, and its transport and
 * recorder expose the sent lines and logged events that the cases compare.
 */
#include "mcp/client/tools.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/text.h"
#include "base/utf8.h"
#include "mcp/client/mcp_client.h"
#include "support/mcp_peers.h"

namespace vexlo {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using test::ScriptedClient;

// An object whose compact text is exactly `bytes` long.
json schema_of_size(std::size_t bytes) {
  // The compact dump with an empty x is 24 bytes, {"type":"object","x":""}. Padding x with bytes −
  // 24 letters makes the dump exactly bytes long, so bytes must be at least 24.
  const std::size_t frame = dump_json(json{{"type", "object"}, {"x", ""}}).size();
  return json{{"type", "object"}, {"x", std::string(bytes - frame, 'p')}};
}

// Names such as a.b/c-d_E9 of up to 128 characters pass. A 129-character name, a space, a
// non-ASCII letter, an empty or non-string name, or a non-object element gives no entry. A missing
// or non-object schema, or one whose compact text passes 65,536 bytes, is replaced and flagged
// while the name still stands.
TEST(ToolEntry, ChecksNamesAndReplacesUnusableSchemas) {
  const json small = {{"type", "object"}, {"properties", json::object()}};
  const struct {
    json element;
    std::optional<std::string> name;
    bool replaced;
  } cases[] = {
      {{{"name", "read_file"}, {"inputSchema", small}}, "read_file", false},
      {{{"name", "a.b/c-d_E9"}}, "a.b/c-d_E9", true},
      {{{"name", std::string(128, 'n')}, {"inputSchema", "string"}}, std::string(128, 'n'), true},
      {{{"name", std::string(129, 'n')}}, std::nullopt, false},
      {{{"name", "with space"}}, std::nullopt, false},
      {{{"name", "\u00e7"}}, std::nullopt, false},
      {{{"name", ""}}, std::nullopt, false},
      {{{"name", 5}}, std::nullopt, false},
      {"not an object", std::nullopt, false},
      {{{"name", "exact"}, {"inputSchema", schema_of_size(65'536)}}, "exact", false},
      {{{"name", "over"}, {"inputSchema", schema_of_size(65'537)}}, "over", true},
  };
  for (const auto& c : cases) {
    auto entry = tool_entry(c.element);
    ASSERT_EQ(entry.has_value(), c.name.has_value()) << c.element.dump().substr(0, 80);
    if (!entry) continue;
    EXPECT_EQ(entry->name, *c.name);
    EXPECT_EQ(entry->schema_replaced, c.replaced);
    // A replaced schema is exactly {"type":"object"}, and a kept one is the element's schema
    // unchanged. c.element is indexed only when an entry exists and its schema was kept.
    EXPECT_EQ(entry->input_schema, (c.replaced ? json{{"type", "object"}} : c.element["inputSchema"]));
  }
}

TEST(ToolEntry, HashesNameCleanedDescriptionAndSchema) {
  const json schema = {{"type", "object"}, {"properties", {{"b", 1}, {"a", 2}}}};
  auto entry = tool_entry(json{{"name", "t"}, {"description", "Reads\u200b a file\x01"}, {"inputSchema", schema}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description, "Reads a file");
  // The explicit length 15 keeps both NULs in the string; a plain literal would end at the first
  // one. The hash is the first 24 hex digits of SHA-256 over name, NUL, cleaned description, NUL
  // and compact schema.
  EXPECT_EQ(entry->hash, sha256_hex(std::string("t\0Reads a file\0", 15) + dump_json(schema)).substr(0, 24));
  // The schema is hashed as its compact text with members in byte order, so
  // hashes stored in earlier versions still match: a fixed value.
  EXPECT_EQ(entry->hash, "18aea1ae78278b655c6f22ef");
  // Member order does not matter; the cleaned description and the schema do.
  auto reordered = tool_entry(json::parse(
      R"({"name":"t","description":"Reads a file","inputSchema":{"properties":{"a":2,"b":1},"type":"object"}})"));
  // Another member order gives the same hash, because the schema is hashed with byte-sorted
  // members and this description is already clean.
  EXPECT_EQ(reordered->hash, entry->hash);
  auto described = tool_entry(json{{"name", "t"}, {"description", "Reads a file."}, {"inputSchema", schema}});
  auto typed = tool_entry(json{{"name", "t"}, {"description", "Reads a file"}, {"inputSchema", {{"type", "x"}}}});
  EXPECT_NE(described->hash, entry->hash);
  EXPECT_NE(typed->hash, entry->hash);
  // A longer description is cut to the per-tool cap of 4,000 characters, which here are one-byte
  // letters.
  EXPECT_EQ(tool_entry(json{{"name", "t"}, {"description", std::string(5000, 'd')}})->description.size(), 4000u);
  // Text hidden in format and tag characters is neither shown nor hashed.
  auto hidden = tool_entry(json{{"name", "t"},
                                {"description", "Reads\u061c a\u2062 file\U000E0001\U000E0053\U000E0045\U000E007F"},
                                {"inputSchema", schema}});
  // U+061C, U+2062 and the tag characters are dropped, so the hidden text alters neither
  // description nor hash.
  EXPECT_EQ(hidden->description, "Reads a file");
  EXPECT_EQ(hidden->hash, entry->hash);
}

// Blocks are joined by newlines, and no blocks give "(no output)". structuredContent, even null,
// replaces the blocks with pretty JSON using sorted keys and a two-space indent. Binary sizes are
// estimated as three quarters of the base64 length, so 4,000 letters give about 3000 bytes.
// Non-string data counts 0, and a missing mimeType reads as unknown type. Unknown, untyped or
// non-object blocks are marked unsupported. An isError of "yes" is not an error. Text and mimeType
// lose control and format characters.
TEST(ToolResult, RendersEveryContentBlockAsText) {
  const struct {
    std::string result;
    std::string text;
    bool is_error;
  } cases[] = {
      {R"({"content":[]})", "(no output)", false},
      {R"({})", "(no output)", false},
      {R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]})", "one\ntwo", false},
      {R"({"content":[{"type":"text","text":" "}],"structuredContent":{"b":[],"a":{"c":[1,2]},"d":{}}})",
       "{\n  \"a\": {\n    \"c\": [\n      1,\n      2\n    ]\n  },\n  \"b\": [],\n  \"d\": {}\n}", false},
      {R"({"content":[],"structuredContent":null})", "null", false},
      {R"({"content":[{"type":"image","data":")" + std::string(4000, 'A') + R"("}]})",
       "[image omitted: unknown type, about 3000 bytes]", false},
      {R"({"content":[{"type":"audio","mimeType":"audio/wav\u202e","data":7}]})",
       "[audio omitted: audio/wav, about 0 bytes]", false},
      {R"({"content":[{"type":"resource","resource":{"uri":"file:///a","text":"body"}}]})",
       "[resource file:///a]\nbody", false},
      {R"({"content":[{"type":"resource","resource":{"uri":"file:///b","blob":"AA=="}},{"type":"resource"}]})",
       "[binary resource omitted: file:///b]\n[binary resource omitted: ]", false},
      {R"({"content":[{"type":"resource_link","name":"n","uri":"u"},{"type":"resource_link"}]})",
       "[resource link: n u]\n[resource link:  ]", false},
      {R"({"content":[{"type":"video"},5,{"text":"x"}]})",
       "[unsupported content omitted]\n[unsupported content omitted]\n[unsupported content omitted]", false},
      {R"({"content":[{"type":"text","text":"bad\r\n\u0007line"}],"isError":true})", "bad\nline", true},
      {R"({"content":[{"type":"text","text":"x"}],"isError":"yes"})", "x", false},
  };
  for (const auto& c : cases) {
    const McpResult r = render_tool_result(json::parse(c.result));
    EXPECT_EQ(r.text, c.text) << c.result.substr(0, 100);
    EXPECT_EQ(r.is_error, c.is_error) << c.result.substr(0, 100);
    EXPECT_FALSE(r.truncated);
  }

  json many = {{"content", json::array()}};
  // With 250 blocks the text ends at block 199, so blocks past the 200th are not rendered.
  for (int i = 0; i < 250; ++i) many["content"].push_back({{"type", "text"}, {"text", std::to_string(i)}});
  const std::string text = render_tool_result(many).text;
  EXPECT_TRUE(text.ends_with("\n199"));
}

TEST(ToolResult, CutsLongTextsBetweenHeadAndTail) {
  const auto text_result = [](const std::string& text) {
    return json{{"content", {{{"type", "text"}, {"text", text}}}}};
  };
  // The cap counts characters, not bytes. 49,999 letters plus the two-byte ç make 50,000
  // characters and pass whole.
  const std::string exact = std::string(49'999, 'a') + "\u00e7";  // 50,000 characters
  const McpResult whole = render_tool_result(text_result(exact));
  EXPECT_EQ(whole.text, exact);
  EXPECT_FALSE(whole.truncated);

  const std::string over = std::string(40'000, 'h') + "\u00e7" + std::string(10'000, 't');  // 50,001
  const McpResult cut = render_tool_result(text_result(over));
  EXPECT_TRUE(cut.truncated);
  // At 50,001 characters a head of 40,000 and a tail of 8,333 characters surround a marker. Its
  // count is 50,001 − 40,000 − 8,333 = 1,668, which includes the ç.
  EXPECT_EQ(cut.text, std::string(40'000, 'h') +
                          "\n\u2026[1668 characters omitted by Vexlo: the result was too large]\u2026\n" +
                          std::string(8'333, 't'));
}

// Pages are followed by nextCursor until a page lacks one. Request ids start at 1, and the first
// request has empty params. A repeated name keeps its first entry (b, with no description) without
// logging. An invalid name and the element 7, which has no name, are each logged and skipped.
TEST(ListTools, ReadsPagesInOrderKeepingTheFirstOfEachName) {
  ScriptedClient c;
  c.answer_with([](const json& request) -> json {
    const std::string cursor = request["params"].value("cursor", "");
    if (cursor.empty()) {
      return {
          {"result", {{"tools", {{{"name", "b"}}, {{"name", "bad name"}}, {{"name", "a"}}}}, {"nextCursor", "page2"}}}};
    }
    if (cursor == "page2") {
      return {{"result", {{"tools", {{{"name", "b"}, {"description", "again"}}, {{"name", "c"}}, 7}}}}};
    }
    return {{"result", json::object()}};
  });
  auto tools = c.client->list_tools();
  ASSERT_TRUE(tools);
  Lines names;
  for (const auto& t : *tools) names.push_back(t.name + ":" + t.description);
  EXPECT_EQ(names, (Lines{"b:", "a:", "c:"}));
  EXPECT_EQ(c.transport->sent(),
            (Lines{R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})",
                   R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{"cursor":"page2"}})"}));
  EXPECT_EQ(c.recorder.events(), (Lines{R"(log skipped a tool with an invalid name: "bad name")",
                                        "log skipped a tool with an invalid name: "}));
}

// A listing ends without error at 500 tools, at a cursor over 1,024 bytes, at an empty cursor, or
// after 20 requests, keeping the tools seen so far.
TEST(ListTools, StopsAtItsLimits) {
  const struct {
    std::string label;
    std::function<json(int page)> page;
    std::size_t tools;
    std::size_t requests;
  } cases[] = {
      {"600 tools on one page",
       [](int) {
         json tools = json::array();
         for (int i = 0; i < 600; ++i) tools.push_back({{"name", "t" + std::to_string(i)}});
         return json{{"tools", tools}, {"nextCursor", "more"}};
       },
       500, 1},
      {"a cursor of 1025 bytes",
       [](int) {
         return json{{"tools", json::array()}, {"nextCursor", std::string(1025, 'c')}};
       },
       0, 1},
      {"a cursor of 1024 bytes, then an empty one",
       [](int page) {
         return json{{"tools", json::array()}, {"nextCursor", page == 0 ? std::string(1024, 'c') : ""}};
       },
       0, 2},
      {"endless pages",
       [](int page) {
         return json{{"tools", {{{"name", "p" + std::to_string(page)}}}}, {"nextCursor", "next"}};
       },
       20, 20},
  };
  for (const auto& c : cases) {
    ScriptedClient s;
    int page = 0;
    s.answer_with([&](const json&) { return json{{"result", c.page(page++)}}; });
    auto tools = s.client->list_tools();
    ASSERT_TRUE(tools) << c.label;
    EXPECT_EQ(tools->size(), c.tools) << c.label;
    EXPECT_EQ(s.transport->sent().size(), c.requests) << c.label;
  }
}

// One server's list is bounded as a whole: descriptions first, then schemas
// in the list's order while they fit; the rest are replaced as a schema too
// large is, the fingerprints made of what is kept, and the log says so.
TEST(ListTools, BoundsAServersListAsAWhole) {
  // Descriptions are counted first against tools_max_server_bytes (2,097,152). Schemas then take
  // what is left, in list order. 500 × 4,000 leaves 97,152 bytes, room for one 65,536-byte schema.
  // Two-byte letters keep 8,000 bytes each, because the cap counts characters. Only 262 fit whole,
  // so 500 − 262 = 238 are cut. Small tools take 500 × (6 + 2,000) = 1,003,000 bytes and all fit.
  const struct {
    std::string label;
    std::size_t tools;
    std::string description;
    std::size_t schema_bytes;
    std::size_t descriptions_cut;
    std::size_t schemas_kept;
  } cases[] = {
      // 500 × 4000 bytes of descriptions leave 97,152 bytes: one schema.
      {"the caps per tool, reached by each", 500, std::string(4'000, 'd'), 65'536, 0, 1},
      // 500 × 8000 bytes of descriptions pass the bound alone: from the 263rd
      // on they are cut (the 263rd to what is left), and no schema fits.
      {"two-byte letters", 500,
       [] {
         std::string text;
         for (int i = 0; i < 4'000; ++i) text += "\u011f";
         return text;
       }(),
       1'000, 238, 0},
      {"many small tools", 500, "Reads.", 2'000, 0, 500},
      {"one huge tool", 1, std::string(4'000, 'd'), 65'536, 0, 1},
  };
  for (const auto& c : cases) {
    ScriptedClient s;
    s.answer_with([&](const json&) {
      json tools = json::array();
      for (std::size_t i = 0; i < c.tools; ++i) {
        tools.push_back({{"name", "t" + std::to_string(i)},
                         {"description", c.description},
                         {"inputSchema", schema_of_size(c.schema_bytes)}});
      }
      return json{{"result", {{"tools", tools}}}};
    });
    auto tools = s.client->list_tools();
    ASSERT_TRUE(tools) << c.label;
    ASSERT_EQ(tools->size(), c.tools) << c.label;
    std::size_t bytes = 0;
    std::size_t cut = 0;
    std::size_t kept = 0;
    for (const auto& t : *tools) {
      bytes += t.description.size() + (t.schema_replaced ? 0 : dump_json(t.input_schema).size());
      if (t.description != c.description) ++cut;
      if (!t.schema_replaced) {
        ++kept;
        EXPECT_EQ(t.input_schema, schema_of_size(c.schema_bytes)) << c.label;
      } else {
        EXPECT_EQ(t.input_schema, json({{"type", "object"}})) << c.label;
      }
      // Cuts must fall on character boundaries, so a cut description stays valid UTF-8.
      EXPECT_TRUE(is_valid_utf8(t.description)) << c.label;
      // Fingerprints are recomputed from what is kept, matching tool_hash over the final
      // description and schema.
      EXPECT_EQ(t.hash, tool_hash(t.name, t.description, t.input_schema)) << c.label;
    }
    EXPECT_LE(bytes, tools_max_server_bytes) << c.label;
    EXPECT_EQ(cut, c.descriptions_cut) << c.label;
    EXPECT_EQ(kept, c.schemas_kept) << c.label;
    // A log line is expected only if something was cut or replaced. The first case logs 499
    // replaced and 0 cut; the small-tools and single-tool cases log nothing.
    const Lines logged = c.descriptions_cut + c.tools - c.schemas_kept == 0
                             ? Lines{}
                             : Lines{"log the tools' descriptions and schemas passed 2097152 bytes: " +
                                     std::to_string(c.tools - c.schemas_kept) + " schema(s) replaced, " +
                                     std::to_string(c.descriptions_cut) + " description(s) cut"};
    EXPECT_EQ(s.recorder.events(), logged) << c.label;
  }
}

// A listing holds no more than the bound while its list comes in: a list
// that sends the most every tool may have (here 500 tools of 4,000-byte
// descriptions and 64 KiB schemas, about 34 MB), again and again as a server
// says its list changed, keeps at most the bound of descriptions and as much
// of schemas, and ends as the bound as a whole has it.
TEST(ListTools, HoldsNoMoreThanTheBoundWhileTheListComesIn) {
  // unbound_tool_entry skips the list bound, so BoundedToolList alone limits memory. 500 tools of
  // 4,000 + 65,536 bytes would total 34,768,000 bytes, yet held_bytes must peak at no more than
  // 4,194,304.
  const json element = {
      {"name", "t"}, {"description", std::string(4'000, 'd')}, {"inputSchema", schema_of_size(65'536)}};
  BoundedToolList list;
  std::size_t most = 0;
  for (int i = 0; i < 500; ++i) {
    auto tool = unbound_tool_entry(element);
    ASSERT_TRUE(tool);
    list.add(std::move(*tool));
    most = std::max(most, list.held_bytes());
  }
  EXPECT_LE(most, 2 * tools_max_server_bytes);
  ListCut cut;
  // The result matches the whole-list bound: 2,000,000 bytes of descriptions leave room for only
  // the first schema, and no description is cut.
  const auto entries = std::move(list).entries(cut);
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_FALSE(entries[0].schema_replaced);
  EXPECT_EQ(cut.schemas_replaced, 499u);
  EXPECT_EQ(cut.descriptions_cut, 0u);
}

TEST(ListTools, AFailedPageFailsTheListing) {
  ScriptedClient c;
  c.answer_with([](const json& request) -> json {
    if (!request["params"].contains("cursor")) return {{"result", {{"tools", {{{"name", "a"}}}}, {"nextCursor", "2"}}}};
    return {{"error", {{"code", -1}, {"message", "gone"}}}};
  });
  // An error on the second page fails the whole listing, so the first page's tools are not
  // returned.
  EXPECT_EQ(c.client->list_tools().error(), "list_failed: server_error: gone");
}

TEST(CallTool, SendsArgumentsAndNameAndRendersTheResult) {
  ScriptedClient c;
  c.answer_with([](const json& request) {
    return json{
        {"result",
         {{"content", {{{"type", "text"}, {"text", request["params"]["arguments"]["q"]}}}}, {"isError", true}}}};
  });
  auto result = c.client->call_tool("search", json{{"q", "needle"}}, 5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (McpResult{"needle", true, false}));
  // call_tool sends tools/call with name and arguments, and the answer passes through
  // render_tool_result. McpResult serializes its three fields with sorted keys. An error answer
  // becomes ClientError::rpc with its message and code.
  EXPECT_EQ(dump_json(to_json(*result)), R"({"isError":true,"text":"needle","truncated":false})");
  EXPECT_EQ(c.transport->sent().front(),
            R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"needle"},"name":"search"}})");

  ScriptedClient failing;
  failing.answer_with([](const json&) { return json{{"error", {{"code", 2}, {"message", "boom"}}}}; });
  EXPECT_EQ(failing.client->call_tool("t", json::object(), 5s).error(), ClientError::rpc("boom", 2));
}

}  // namespace
}  // namespace vexlo
