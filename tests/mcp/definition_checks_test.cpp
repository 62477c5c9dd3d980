/*
 * Tests the checks for server definitions: URLs, names, header names, commands, arguments, and
 * values from a project file or entered as secrets. Each check returns either the accepted form or
 * an error code, and the cases compare those.
 */
#include "mcp/config/definition_checks.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Folds a result into one string, "ok " plus the normalized href or the error code.
std::string url_result(std::string_view text) {
  auto r = check_url(text);
  return r ? "ok " + r->href : r.error();
}

TEST(DefinitionChecks, Urls) {
  const std::string long_path(2'048 - std::string_view("https://a.example/").size(), 'p');
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"http://localhost:3000/mcp", "ok http://localhost:3000/mcp"},
      {"http://[::1]:8080/mcp?x=1", "ok http://[::1]:8080/mcp?x=1"},
      {"http://LOCALHOST/mcp", "ok http://localhost/mcp"},
      {"http://127.1:9/", "ok http://127.0.0.1:9/"},
      {"  https://api.example.com/mcp \n", "ok https://api.example.com/mcp"},
      {"https://api.example.com", "ok https://api.example.com/"},
      {"http://127.0.0.2/", "insecure_url"},
      {"http://example.com/", "insecure_url"},
      {"https://user:pw@example.com/", "invalid_url: credentials in the URL; use a header instead"},
      {"https://user@example.com/", "invalid_url: credentials in the URL; use a header instead"},
      {"https://example.com/#", "invalid_url"},
      {"https://example.com/#top", "invalid_url"},
      {"ftp://example.com/", "invalid_url"},
      {"https://", "invalid_url"},
      {"not a url", "invalid_url"},
      {"mailto:someone@example.com", "invalid_url"},
      {"https://a.example/" + long_path, "ok https://a.example/" + long_path},
      {"https://a.example/" + long_path + "p", "invalid_url"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_result(c.text), c.expected) << c.text;
}

// Server names take 1 to 40 characters and may start with a digit but not a dash. Placeholder
// names take up to 128 characters and may start with an underscore but not a digit. Reserved
// header names are refused in any letter case, as are underscores and names over 64 characters.
TEST(DefinitionChecks, NamesAndHeaderNames) {
  EXPECT_TRUE(check_server_name("docs"));
  EXPECT_TRUE(check_server_name("a1-b.c_d"));
  EXPECT_TRUE(check_server_name("9lives"));
  EXPECT_TRUE(check_server_name(std::string(40, 'a')));
  for (const std::string& bad : std::vector<std::string>{"", "-a", "a b", "ä", std::string(41, 'a')})
    EXPECT_FALSE(check_server_name(bad)) << bad;

  EXPECT_TRUE(is_placeholder_name("_TOKEN"));
  EXPECT_TRUE(is_placeholder_name(std::string(128, 'A')));
  for (const std::string& bad : std::vector<std::string>{"", "1A", "A-B", "A B", std::string(129, 'A')})
    EXPECT_FALSE(is_placeholder_name(bad)) << bad;

  EXPECT_TRUE(check_header_name("Authorization"));
  EXPECT_TRUE(check_header_name("X-Api-Key"));
  for (const std::string& bad : std::vector<std::string>{"Cookie", "MCP-Session-Id", "mcp-protocol-version", "HOST",
                                                         "Content-Type", "Accept", "Connection", "Transfer-Encoding",
                                                         "Content-Length", "X_Key", "", std::string(65, 'a')}) {
    EXPECT_FALSE(check_header_name(bad)) << bad;
  }
}

// Commands are trimmed and must be non-empty, with no tab, DEL or C1 character. Up to 1,024 bytes
// pass.
TEST(DefinitionChecks, CommandsArgsAndValues) {
  EXPECT_TRUE(check_command(" node "));
  EXPECT_EQ(check_command("   ").error(), "invalid_command");
  EXPECT_EQ(check_command("a\tb").error(), "invalid_command");
  EXPECT_EQ(check_command("a\x7f").error(), "invalid_command");
  EXPECT_EQ(check_command("a\xc2\x85").error(), "invalid_command");  // U+0085
  EXPECT_TRUE(check_command("caf\xc3\xa9"));
  EXPECT_TRUE(check_command(std::string(1'024, 'a')));
  EXPECT_FALSE(check_command(std::string(1'025, 'a')));

  EXPECT_TRUE(check_args({"", "with space", std::string(4'096, 'a')}));
  EXPECT_FALSE(check_args({std::string(4'097, 'a')}));
  EXPECT_FALSE(check_args({"a\nb"}));
  // Arguments may be empty, but each is at most 4,096 bytes with no newline or NUL, and there are
  // at most 64.
  EXPECT_FALSE(check_args({std::string("a\0b", 3)}));
  EXPECT_FALSE(check_args(std::vector<std::string>(65, "a")));

  const struct {
    json value;
    std::string expected;
  } values[] = {
      {"${TOKEN}", "placeholder TOKEN"},
      {"${_A1}", "placeholder _A1"},
      {"${}", "literal ${}"},
      {"${A B}", "literal ${A B}"},
      {"$TOKEN", "literal $TOKEN"},
      {"Bearer ${TOKEN}", "literal Bearer ${TOKEN}"},
      {"${A}${B}", "literal ${A}${B}"},
      {"${A}x", "literal ${A}x"},
      {"line\nbreak", "literal line\nbreak"},
      {7, "value_not_string"},
      {nullptr, "value_not_string"},
      {std::string(2'000, 'v'), "literal " + std::string(2'000, 'v')},
      {std::string(2'001, 'v'), "invalid_value"},
      {std::string("a\0b", 3), "invalid_value"},
  };
  // Only a value that is exactly ${NAME} becomes a placeholder; ${A}x or two placeholders stay
  // literal.
  for (const auto& c : values) {
    auto v = parse_file_value(c.value);
    EXPECT_EQ(v ? std::string(kind_text(v->kind)) + " " + v->value : v.error(), c.expected) << c.value.dump();
  }

  EXPECT_TRUE(check_value_text("", true));
  EXPECT_TRUE(check_value_text("a\nb", false));
  // true refuses newline and CR. NUL or more than 2,000 bytes are refused either way.
  EXPECT_EQ(check_value_text("a\nb", true).error(), "invalid_secret");
  EXPECT_EQ(check_value_text("a\rb", true).error(), "invalid_secret");
  EXPECT_EQ(check_value_text(std::string("a\0", 2), false).error(), "invalid_secret");
  EXPECT_EQ(check_value_text(std::string(2'001, 'a'), false).error(), "invalid_secret");
}

}  // namespace
}  // namespace vexlo
