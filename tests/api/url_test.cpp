/*
 * Checks parse_url against a table of inputs: each valid one must serialise through href() to
 * exactly the expected string, and each with a null href must fail to parse. The cases cover case
 * folding of scheme and host, stripped whitespace and tabs, per-component percent-encoding,
 * default ports, dot segments, backslashes, IPv4 and IPv6 hosts, non-special schemes and an
 * out-of-range port.
 */
#include "api/url.h"

#include <gtest/gtest.h>

namespace vexlo::url {
namespace {

// Expected serialisations as the WHATWG URL standard gives them.
TEST(Url, Serialisation) {
  const struct {
    const char* text;
    const char* href;  // nullptr: not a valid absolute URL
  } cases[] = {
      {"HTTPS://EXAMPLE.COM", "https://example.com/"},
      {"  https://example.com/a\tb\n  ", "https://example.com/ab"},
      {"https://example.com/$(touch x)", "https://example.com/$(touch%20x)"},
      {"https://a/^{}`|<>\" x?q='\"<>`#f`<> \"", "https://a/^%7B%7D%60|%3C%3E%22%20x?q=%27%22%3C%3E`#f%60%3C%3E%20%22"},
      {"https://u:p@EXAMPLE.com:443/a/../b/./c", "https://u:p@example.com/b/c"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"HTTP://ex.com:80/", "http://ex.com/"},
      {"http:\\\\ex.com\\a\\b", "http://ex.com/a/b"},
      {"https:ex.com/p", "https://ex.com/p"},
      {"https://@ex.com", "https://ex.com/"},
      {"https://u@ex.com", "https://u@ex.com/"},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://xn--bcher-kva.example/\xC3\xA4?\xC3\xA4#\xC3\xA4",
       "https://xn--bcher-kva.example/%C3%A4?%C3%A4#%C3%A4"},
      {"https://ex.com/a%2e%2E/b", "https://ex.com/a%2e%2E/b"},
      {"https://ex.com/a/%2e%2E/b", "https://ex.com/b"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"https://exa mple.com", nullptr},
      {"https://", nullptr},
      {"example.com", nullptr},
      {"", nullptr},
      {"https://ex.com:99999/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.text << " -> " << url->href();
    } else {
      // ASSERT ends this test at the first failed parse, because the next line dereferences the
      // result.
      ASSERT_TRUE(url) << c.text;
      EXPECT_EQ(url->href(), c.href) << c.text;
    }
  }
}

}  // namespace
}  // namespace vexlo::url
