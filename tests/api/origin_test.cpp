/*
 * Table-driven checks of validate_origin, which returns either the normalised origin (has_value)
 * or a refusal message (error). In the accepted rows, normalising lower-cases the scheme and host,
 * drops the default port, an empty port, empty user info and a trailing slash, resolves dot
 * segments, expands IPv4 shorthand and hex, compresses IPv6 and converts a Unicode host to its
 * ASCII form. The refused rows expect the exact message of the first rule the input breaks. Path
 * refusals are compared with origin_path_message() instead of a literal.
 */
#include "api/origin.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// One table row. An accepted row sets `origin`. A refused row sets either `message` or
// `path_rule`.
struct OriginCase {
  const char* input;
  const char* origin;   // accepted: the normalised origin
  const char* message;  // refused: the message (nullptr with `path_rule`)
  // The default of false lets accepted rows and most refused rows give only three fields.
  bool path_rule = false;
};

TEST(ValidateOrigin, AcceptsAndNormalises) {
  const OriginCase cases[] = {
      {"  HTTPS://API.Example.COM:443/  ", "https://api.example.com", nullptr},
      {"https://api.example.com", "https://api.example.com", nullptr},
      {"https://api.example.com:8443/", "https://api.example.com:8443", nullptr},
      {"http://localhost:8080", "http://localhost:8080", nullptr},
      {"http://LOCALHOST/", "http://localhost", nullptr},
      {"http://127.0.0.1:3000/", "http://127.0.0.1:3000", nullptr},
      {"http://[::1]:9000", "http://[::1]:9000", nullptr},
      {"http://[0:0::1]/", "http://[::1]", nullptr},
      {"http://127.1/", "http://127.0.0.1", nullptr},  // IPv4 shorthand
      {"http://0x7f.0.0.1:80", "http://127.0.0.1", nullptr},
      {"https://bücher.example/", "https://xn--bcher-kva.example", nullptr},
      {"https://example.com/./", "https://example.com", nullptr},
      {"https://example.com/a/..", "https://example.com", nullptr},
      {"https:example.com", "https://example.com", nullptr},
      {"\u3000https://example.com\u00a0", "https://example.com", nullptr},  // Unicode white space
      {"https://@example.com/", "https://example.com", nullptr},            // empty user info
      {"https://example.com:/", "https://example.com", nullptr},            // empty port
  };
  for (const auto& c : cases) {
    auto r = validate_origin(c.input);
    // ASSERT stops the loop at the first refused input and prints the refusal message.
    ASSERT_TRUE(r.has_value()) << c.input << " -> " << r.error();
    EXPECT_EQ(*r, c.origin) << c.input;
  }
}

TEST(ValidateOrigin, RefusesWithTheFirstBrokenRule) {
  // The path message is checked once here, then reused for every path_rule row.
  const std::string path_message = origin_path_message();
  EXPECT_EQ(path_message, "Yalnızca köken (ör. https://api.vexlo.app) girin; yol eklemeyin.");
  const OriginCase cases[] = {
      {"api.example.com", nullptr, "Geçersiz adres."},
      {"", nullptr, "Geçersiz adres."},
      {"   ", nullptr, "Geçersiz adres."},
      {"https://", nullptr, "Geçersiz adres."},
      {"https://exa mple.com", nullptr, "Geçersiz adres."},
      {"https://example.com:99999", nullptr, "Geçersiz adres."},
      {"https://example.com:8a", nullptr, "Geçersiz adres."},
      {"http://256.0.0.1/", nullptr, "Geçersiz adres."},
      {"http://[::1/", nullptr, "Geçersiz adres."},
      {"1http://x", nullptr, "Geçersiz adres."},
      {"https://user@example.com", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://user:pw@example.com", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://:pw@example.com", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://example.com/?a=1", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://example.com/api?x", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},  // query first
      {"https://example.com/#top", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://example.com?", nullptr, "Adres kullanıcı bilgisi, sorgu veya parça içeremez."},
      {"https://example.com/api", nullptr, nullptr, true},
      {"https://example.com//", nullptr, nullptr, true},
      {"mailto:someone@example.com", nullptr, nullptr, true},
      {"file:///", nullptr, "Adreste sunucu yok."},
      {"foo:", nullptr, "Adreste sunucu yok."},
      {"http://192.168.1.10:8080", nullptr, "Yerel adresler dışında yalnızca https kabul edilir."},
      {"http://example.com", nullptr, "Yerel adresler dışında yalnızca https kabul edilir."},
      {"http://127.0.0.2", nullptr, "Yerel adresler dışında yalnızca https kabul edilir."},
      {"http://localhost.example.com", nullptr, "Yerel adresler dışında yalnızca https kabul edilir."},
      {"ftp://files.example.com", nullptr, "Yalnızca http(s) adresleri."},
      {"ws://localhost", nullptr, "Yalnızca http(s) adresleri."},
      {"file://server/", nullptr, "Yalnızca http(s) adresleri."},
      {"custom://host", nullptr, "Yalnızca http(s) adresleri."},
  };
  for (const auto& c : cases) {
    auto r = validate_origin(c.input);
    // If a case is wrongly accepted, the normalised origin it produced is printed.
    ASSERT_FALSE(r.has_value()) << c.input << " -> " << *r;
    EXPECT_EQ(r.error(), c.path_rule ? path_message : std::string(c.message)) << c.input;
  }
}

}  // namespace
}  // namespace vexlo
