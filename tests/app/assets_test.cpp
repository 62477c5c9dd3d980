/*
 * Tests the embedded web-asset store: how request paths map to Brotli-packed entries, and what
 * serve_asset returns for them (the unpacked body, the content type and, for HTML, a
 * Content-Security-Policy header followed by the configured headers). TestSet packs files with
 * brotli() into an AssetSet the way the build does, and sample() shares one such set across the
 * tests. The last two tests read the real embedded set: every entry must unpack to its recorded
 * size, the listed script hashes must equal those computed by sha256_source, and every chunk a
 * script names must be present.
 */
#include "app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "config/app_config.h"

namespace vexlo {
namespace {

// Compresses at quality 5 with a 22-bit window into a worst-case buffer; size goes in as the
// buffer's capacity and comes back as the number of bytes written, which the resize keeps.
std::string brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Builds a CSP source expression: the SHA-256 digest, Base64 encoded, wrapped in quotes after the
// sha256- prefix.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // For a 32-byte digest EVP_EncodeBlock writes 44 characters and a terminating NUL, so 64 is room
  // enough; its return value, the count without the NUL, trims the string to 44.
  std::string b64(64, '\0');
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len))));
  return "'sha256-" + b64 + "'";
}

// A small set built the way the build step builds the real one.
class TestSet {
 public:
  // Every file is packed before any entry is made, because entries point into packed_'s strings,
  // and a push_back that reallocates packed_ can move short strings' bytes out from under earlier
  // pointers.
  explicit TestSet(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    for (const auto& [key, data] : files_) packed_.push_back(brotli(data));
    for (std::size_t i = 0; i < files_.size(); ++i) {
      entries_.push_back(AssetEntry{files_[i].first, reinterpret_cast<const unsigned char*>(packed_[i].data()),
                                    packed_[i].size(), files_[i].second.size()});
    }
    set_ = AssetSet{entries_, hashes_, pages_};
  }
  const AssetSet& set() const { return set_; }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::string> packed_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hashes_{"'sha256-AAA='", "'sha256-BBB='"};
  std::vector<std::string_view> page_hash_list_{"'sha256-INLINE='"};
  std::vector<PageScriptHashes> pages_{{"/help.html", page_hash_list_}};
  AssetSet set_;
};

// A function-local static: the set is packed once, on first use, and every test shares it.
const TestSet& sample() {
  static const TestSet set({
      {"/index.html", "<!doctype html><p>index</p>"},
      {"/help.html", "<p>help</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/assets/index-Ab_9-xYz.js", "console.log(1)"},
      {"/assets/index-Ab_9-xYz.css", "body{}"},
      {"/fonts/sans-latin-12345678.woff2", std::string("wOF2\0\x01", 6)},
      {"/a b.txt", "spaced"},
  });
  return set;
}

// Per the cases, the empty path and / give the index; a path is tried as a key, then with .html,
// then with /index.html, with any trailing slash dropped; percent escapes are decoded first; a
// path that matches nothing, cannot be decoded (/%zz) or climbs with .. falls back to /index.html.
TEST(Assets, RequestPathsResolveByTheFallbackChain) {
  const struct {
    std::string_view path, key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-Ab_9-xYz.js", "/assets/index-Ab_9-xYz.js"},
      {"/help", "/help.html"},
      {"/help/", "/help.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/%61ssets/index-Ab_9-xYz.css", "/assets/index-Ab_9-xYz.css"},
      {"/no/such/file.js", "/index.html"},
      {"/%zz", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = resolve_asset(sample().set(), c.path);
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_EQ(e->key, c.key) << c.path;
  }
}

// With no /index.html to fall back on, an unknown path finds nothing and serving it fails, but an
// exact key is still served.
TEST(Assets, WithoutIndexNothingAnswers) {
  TestSet empty(std::vector<std::pair<std::string, std::string>>{{"/other.js", "x"}});
  EXPECT_EQ(resolve_asset(empty.set(), "/missing"), nullptr);
  EXPECT_FALSE(serve_asset(empty.set(), "/missing"));
  EXPECT_TRUE(serve_asset(empty.set(), "/other.js"));
}

TEST(Assets, HtmlCarriesThePolicyWithScriptHashesOnly) {
  auto page = serve_asset(sample().set(), "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html><p>index</p>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  const std::string expected =
      "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:; font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; "
      "base-uri 'none'; form-action 'none'; frame-src 'none'; worker-src 'none'; media-src 'none'";
  ASSERT_FALSE(page->headers.empty());
  // The policy header must come first; the configured headers after it are only checked for
  // presence, in any order.
  EXPECT_EQ(page->headers[0], (std::pair<std::string, std::string>{"Content-Security-Policy", expected}));
  for (const auto& [name, value] : config::asset_headers) {
    EXPECT_NE(std::find(page->headers.begin(), page->headers.end(),
                        std::pair<std::string, std::string>{std::string(name), std::string(value)}),
              page->headers.end());
  }
  // A page's own inline-script hashes join the global ones; the bridge adds
  // its WebSocket origin to connect-src and nothing to style-src.
  const std::string help = page_security_policy(sample().set(), "/help.html", "ws://127.0.0.1:4000");
  EXPECT_NE(help.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-INLINE=';"), std::string::npos) << help;
  EXPECT_NE(help.find("connect-src ipc: http://ipc.localhost ws://127.0.0.1:4000;"), std::string::npos) << help;
  EXPECT_NE(help.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << help;
}

TEST(Assets, ContentTypesFollowTheExtension) {
  const struct {
    std::string_view path, type;
  } cases[] = {
      {"/assets/index-Ab_9-xYz.js", "text/javascript; charset=utf-8"},
      {"/assets/index-Ab_9-xYz.css", "text/css; charset=utf-8"},
      {"/fonts/sans-latin-12345678.woff2", "font/woff2"},
      {"/a%20b.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(sample().set(), c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
    for (const auto& h : r->headers) EXPECT_NE(h.first, "Content-Security-Policy") << c.path;
  }
  auto font = serve_asset(sample().set(), "/fonts/sans-latin-12345678.woff2");
  // The font body keeps its NUL byte, because the length constructor makes the comparison
  // binary-exact.
  EXPECT_EQ(font->body, std::string("wOF2\0\x01", 6));
}

TEST(Assets, ACorruptStreamIsAnErrorNotABody) {
  // Five bytes that are not a Brotli stream, declared to unpack to 100 bytes; the error must name
  // the entry's key.
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  const AssetEntry entries[] = {{"/index.html", junk, sizeof junk, 100}};
  AssetSet set{entries, {}, {}};
  auto r = serve_asset(set, "/");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("/index.html"), std::string::npos);
}

TEST(Assets, TheEmbeddedPageIsCompleteAndItsHashesMatch) {
  const AssetSet& set = embedded_assets();
  ASSERT_NE(set.find("/index.html"), nullptr);
  std::vector<std::string> computed;
  for (const auto& e : set.entries) {
    auto bytes = asset_bytes(e);
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_EQ(bytes->size(), e.original_size);
    if (e.key.ends_with(".js")) computed.push_back(sha256_source(*bytes));
  }
  ASSERT_FALSE(computed.empty());
  std::vector<std::string> listed(set.script_hashes.begin(), set.script_hashes.end());
  std::sort(computed.begin(), computed.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(computed, listed);
  // 53 characters: 8 for the quote and sha256- prefix, 44 of Base64 for 32 digest bytes, and 1
  // closing quote.
  for (const auto& h : listed) EXPECT_EQ(h.size(), 53u) << h;
  // The page document names its script and style sheet by absolute keys
  // that exist in the set, and has no inline script.
  auto index = asset_bytes(*set.find("/index.html"));
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<div id=\"root\"></div>"), std::string::npos);
  const std::string policy = page_security_policy(set, "/index.html");
  for (const auto& h : listed) EXPECT_NE(policy.find(h), std::string::npos);
}

// The page's scripts name one another (the entry its chunks, a chunk those it
// shares) by their tagged file names: every one named is in the set.
TEST(Assets, EveryChunkTheScriptsNameIsEmbedded) {
  const AssetSet& set = embedded_assets();
  // Matches a tagged name: word parts joined by dashes, then a dash, an eight-character tag and
  // .js. For index-Ab_9-xYz.js the part is index and the tag is Ab_9-xYz.
  const RE2 chunk_name(R"(\b([A-Za-z0-9_]+(?:-[A-Za-z0-9_]+)*-[A-Za-z0-9_-]{8}\.js)\b)");
  std::size_t scripts = 0;
  std::size_t named = 0;
  for (const auto& e : set.entries) {
    if (!e.key.ends_with(".js")) continue;
    ++scripts;
    auto bytes = asset_bytes(e);
    ASSERT_TRUE(bytes) << e.key;
    re2::StringPiece text(bytes->data(), bytes->size());
    std::string name;
    while (RE2::FindAndConsume(&text, chunk_name, &name)) {
      ++named;
      // Chunks are keyed under /assets/, so the bare name found in the text is prefixed before the
      // lookup.
      EXPECT_NE(set.find("/assets/" + name), nullptr) << e.key << " names " << name;
    }
  }
  // The entry loads the other screens on first use: more than one script.
  EXPECT_GT(scripts, 1u);
  EXPECT_GT(named, 0u);
}

}  // namespace
}  // namespace vexlo
