/*
 * Checks how an MCP document is read from JSON and saved back. reread parses stored text with
 * read_mcp_doc and, when that succeeds, saves the result through to_json and dump_json, so each
 * case compares one string: the saved text, or "unreadable". The cases cover the object and
 * positional-array forms of servers, reviews, prefs and the whole document, the defaults written
 * on save, strict number and kind rules, and rejection of wrong types. Separate tests map a review
 * and a current hash to a state name, and ask holds_unkept_members whether a stored value carries
 * members that a save would drop.
 */
#include "mcp/mcp_doc.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Saved form of a default Doc: all five top-level members written empty, with keys in sorted
// order, as every saved object below also shows. Many cases expect this exact text.
constexpr const char* empty_text = R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[],"toolSnapshots":{}})";

// The saved text of the document read from `stored`, or "unreadable".
std::string reread(const std::string& stored) {
  // Reading and saving in one pass means a readable case must also save to exactly the expected
  // text, so each case tests both directions.
  auto doc = read_mcp_doc(json::parse(stored));
  return doc ? dump_json(to_json(*doc)) : "unreadable";
}

// The byte count pins the empty saved size at 75, so any change to the empty form fails here as
// well as in the text comparison.
TEST(McpDoc, EmptyDocumentIsSeventyFiveBytes) {
  EXPECT_EQ(dump_json(to_json(Doc{})), empty_text);
  EXPECT_EQ(std::string_view(empty_text).size(), 75u);
}

// What the cases establish. Unknown members are dropped, such as "unknown" and the stdio "cwd". A
// server array lists name, transport, enabled, disabled tools and timeout, and a sixth item is
// refused. timeoutSecs takes any non-negative integer up to 18446744073709551615 but not 30.0, 1e2
// or -1. Kind names are case-sensitive. null or an object where an array is wanted is refused. A
// review needs "at", and an allow entry needs a tool.
TEST(McpDoc, ReadingRules) {
  const std::string def =
      R"({"name":"d","transport":{"kind":"stdio","command":"c","args":[],"env":{"E":{"kind":"literal","value":"v"}}}})";
  // Object form of a review wrapping def. The p1 case below stores it and expects def back with
  // its keys sorted.
  const std::string review = R"({"hash":"h","approved":true,"at":5,"def":)" + def + "}";
  const struct {
    std::string stored;
    std::string saved;  // empty: the same document with every default written
  } cases[] = {
      {"{}", empty_text},
      {R"({"unknown":1})", empty_text},
      {R"({"servers":[{"name":"a","transport":{"kind":"stdio","command":"x","cwd":"/"}}]})",
       R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":[],"enabled":true,"name":"a","timeoutSecs":120,"transport":{"args":[],"command":"x","envKeys":[],"kind":"stdio"}}],"toolSnapshots":{}})"},
      {R"({"servers":[["a",["http","https://h/"],false,["t"],0]]})",
       R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":["t"],"enabled":false,"name":"a","timeoutSecs":0,"transport":{"headerKeys":[],"kind":"http","url":"https://h/"}}],"toolSnapshots":{}})"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"timeoutSecs":100000}]})",
       R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":[],"enabled":true,"name":"a","timeoutSecs":100000,"transport":{"headerKeys":[],"kind":"http","url":"u"}}],"toolSnapshots":{}})"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"timeoutSecs":18446744073709551615}]})",
       R"({"allow":{},"projectPrefs":{},"reviews":{},"servers":[{"disabledTools":[],"enabled":true,"name":"a","timeoutSecs":18446744073709551615,"transport":{"headerKeys":[],"kind":"http","url":"u"}}],"toolSnapshots":{}})"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"timeoutSecs":30.0}]})", "unreadable"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"timeoutSecs":-1}]})", "unreadable"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"timeoutSecs":1e2}]})", "unreadable"},
      {R"({"servers":[{"name":"a","transport":{"kind":"HTTP","url":"u"}}]})", "unreadable"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http"}}]})", "unreadable"},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"},"disabledTools":null}]})", "unreadable"},
      {R"({"servers":[{"transport":{"kind":"http","url":"u"}}]})", "unreadable"},
      {R"({"servers":[["a",["http","u"],true,[],120,"extra"]]})", "unreadable"},
      {R"({"servers":{}})", "unreadable"},
      {R"({"servers":null})", "unreadable"},
      {R"({"reviews":{"p1":{"d":)" + review + "}}}",
       R"({"allow":{},"projectPrefs":{},"reviews":{"p1":{"d":{"approved":true,"at":5,"def":{"name":"d","transport":{"args":[],"command":"c","env":{"E":{"kind":"literal","value":"v"}},"kind":"stdio"}},"hash":"h"}}},"servers":[],"toolSnapshots":{}})"},
      {R"({"reviews":{"p1":{"d":["h",false,5,["d",["http","https://h/",{"A":["placeholder","A"]}]]]}}})",
       R"({"allow":{},"projectPrefs":{},"reviews":{"p1":{"d":{"approved":false,"at":5,"def":{"name":"d","transport":{"headers":{"A":{"kind":"placeholder","value":"A"}},"kind":"http","url":"https://h/"}},"hash":"h"}}},"servers":[],"toolSnapshots":{}})"},
      {R"({"reviews":{"p1":{"d":{"hash":"h","approved":true,"def":)" + def + "}}}}", "unreadable"},  // no "at"
      {R"({"reviews":{"p1":{"d":["h",true,5,["d",["stdio","c",[]]]]}}})", "unreadable"},             // def lacks env
      {R"({"reviews":{"p1":{"d":["h",true,5,["d",["stdio","c",[],{"E":{"kind":"Literal","value":"v"}}]]]}}})",
       "unreadable"},
      {R"({"servers":[{"name":"kept","transport":{"kind":"http","url":"u"}}],"allow":{"p1":[{"server":"u:a"}]}})",
       "unreadable"},
      {R"({"projectPrefs":{"p1":{"d":{}}},"toolSnapshots":{"u:a":{"t":"0123"}},"allow":{"p1":[["u:a","t"]]}})",
       R"({"allow":{"p1":[{"server":"u:a","tool":"t"}]},"projectPrefs":{"p1":{"d":{"disabledTools":[],"enabled":true}}},"reviews":{},"servers":[],"toolSnapshots":{"u:a":{"t":"0123"}}})"},
      {R"({"toolSnapshots":{"u:a":{"t":1}}})", "unreadable"},
      {R"({"toolSnapshots":{"u:a":[]}})", "unreadable"},
      {R"({"projectPrefs":{"p1":[]}})", "unreadable"},
      {R"({"allow":{"p1":{}}})", "unreadable"},
      {R"({"projectPrefs":{"p1":{"d":{"enabled":1}}}})", "unreadable"},
      // A member named twice: the later one holds.
      {R"({"projectPrefs":{"p1":{"d":{"enabled":1,"enabled":false}}}})",
       R"({"allow":{},"projectPrefs":{"p1":{"d":{"disabledTools":[],"enabled":false}}},"reviews":{},"servers":[],"toolSnapshots":{}})"},
      // The whole document in its array form.
      {R"([[],{"p1":{"d":[false]}},{},{"u:a":{}},{"p1":[]}])",
       R"({"allow":{"p1":[]},"projectPrefs":{"p1":{"d":{"disabledTools":[],"enabled":false}}},"reviews":{},"servers":[],"toolSnapshots":{"u:a":{}}})"},
      {R"([[],{},{},{},{},{}])", "unreadable"},
      {"null", "unreadable"},
      {"7", "unreadable"},
      {R"("doc")", "unreadable"},
  };
  // A failure prints the stored text, which identifies the case among the many.
  for (const auto& c : cases) EXPECT_EQ(reread(c.stored), c.saved) << c.stored;
}

// A missing review reads "needs_review". Otherwise a different hash reads "changed" whether the
// review was approved or declined. Only a matching hash reports "approved" or "declined".
TEST(McpDoc, ReviewStates) {
  // Fields in order are hash, approved, at and def. Here at is 0 and def is default.
  Review review{"h1", true, 0, {}};
  EXPECT_EQ(review_state_name(nullptr, "h1"), "needs_review");
  EXPECT_EQ(review_state_name(&review, "h1"), "approved");
  EXPECT_EQ(review_state_name(&review, "h2"), "changed");
  review.approved = false;
  EXPECT_EQ(review_state_name(&review, "h1"), "declined");
  EXPECT_EQ(review_state_name(&review, "h2"), "changed");
}

// Whether a stored document holds members its next save would drop.
TEST(McpDoc, TellsADocumentHoldingMembersItDoesNotKeep) {
  // Each case pairs a stored value with whether a save of its read document would lose members.
  const struct {
    const char* stored;
    bool unkept;
  } cases[] = {
      {"{}", false},
      {R"({"servers":[{"name":"a","transport":{"kind":"http","url":"u"}}],"allow":{"p":[{"server":"u:a","tool":"t"}]}})",
       false},
      {R"({"servers":[["a",["http","https://h/"],false,["t"],0]]})", false},
      {R"({"mcpServers":{"fs":{"command":"npx"}}})", true},
      {R"({"version":99})", true},
      {R"({"servers":[{"name":"a","transport":{"kind":"stdio","command":"x","cwd":"/"}}]})", true},
      {R"({"allow":{"p":[{"server":"u:a","tool":"t","why":"x"}]}})", true},
  };
  // Every case must be readable. The raw value is compared with the read document, so an unknown
  // top-level member, a server's "cwd" or an allow entry's "why" counts as unkept. The array form
  // of a server, which loses nothing, does not.
  for (const auto& c : cases) {
    const json value = json::parse(c.stored);
    auto doc = read_mcp_doc(value);
    // ASSERT ends the test at an unreadable case, before *doc is dereferenced.
    ASSERT_TRUE(doc) << c.stored;
    EXPECT_EQ(holds_unkept_members(value, *doc), c.unkept) << c.stored;
  }
}

}  // namespace
}  // namespace vexlo
