/*
 * Turns request paths into responses from a built-in asset set. resolve_asset maps a path to an
 * entry, and asset_bytes decompresses that entry's brotli stream into a buffer of its recorded
 * size. serve_asset then adds a content type chosen by extension, a Content-Security-Policy from
 * page_security_policy for HTML pages, and the configured asset headers. Every function reads only
 * the set and the compiled-in configuration, and nothing is kept between requests.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "config/app_config.h"

namespace vexlo {

// Linear search; when keys repeat, the first entry wins.
const AssetEntry* AssetSet::find(std::string_view key) const {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const AssetEntry& e) { return e.key == key; });
  return it == entries.end() ? nullptr : &*it;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" sequences become their byte; a malformed one stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Picks the type by how the key ends, case-sensitively; an unknown ending gets
// application/octet-stream.
std::string content_type_for(std::string_view key) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& t : types) {
    if (ends_with(key, t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

}  // namespace

const AssetEntry* resolve_asset(const AssetSet& set, std::string_view request_path) {
  // Only one trailing and one leading '/' are stripped. Example: "/docs/" becomes "docs" and tries
  // "/docs", "/docs.html" and "/docs/index.html", while "/" tries "/index.html" first. Any miss
  // falls back to "/index.html", so an unknown path serves the main page.
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (const AssetEntry* e = set.find(key)) return e;
  }
  return set.find("/index.html");
}

std::string page_security_policy(const AssetSet& set, std::string_view key, std::string_view extra_connect_src) {
  std::string_view policy = config::content_security_policy;
  std::string out;
  // Rebuilds the configured policy one ';'-separated directive at a time: leading spaces are
  // dropped, empty directives skipped, and the rest joined with "; ". Hashes go only into a
  // directive the policy already has.
  while (!policy.empty()) {
    auto end = policy.find(';');
    std::string_view directive = policy.substr(0, end);
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    if (directive.empty()) continue;
    if (!out.empty()) out += "; ";
    out += directive;
    // A directive's name is its text up to the first space, or all of it when there is no space.
    const std::string_view name = directive.substr(0, directive.find(' '));
    if (name == "script-src") {
      for (auto h : set.script_hashes) (out += ' ') += h;
      // Every page_hashes entry whose key matches adds its hashes, after the set-wide ones.
      for (const auto& page : set.page_hashes) {
        if (page.key != key) continue;
        for (auto h : page.hashes) (out += ' ') += h;
      }
    } else if (name == "connect-src" && !extra_connect_src.empty()) {
      (out += ' ') += extra_connect_src;
    }
  }
  return out;
}

std::expected<std::string, std::string> asset_bytes(const AssetEntry& entry) {
  // The buffer is sized from original_size; a stream that decodes to any other length is an error
  // too.
  std::string out(entry.original_size, '\0');
  std::size_t decoded = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  if (BrotliDecoderDecompress(entry.size, entry.data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.original_size) {
    return std::unexpected("the embedded file " + std::string(entry.key) + " cannot be decompressed");
  }
  return out;
}

std::expected<AssetResponse, std::string> serve_asset(const AssetSet& set, std::string_view request_path,
                                                      std::string_view extra_connect_src) {
  const AssetEntry* entry = resolve_asset(set, request_path);
  if (entry == nullptr) return std::unexpected("the page has no index.html");
  auto body = asset_bytes(*entry);
  if (!body) return std::unexpected(body.error());
  AssetResponse r;
  r.key = std::string(entry->key);
  r.content_type = content_type_for(entry->key);
  r.body = std::move(*body);
  // The policy header comes before the configured headers, and only for keys ending in ".html".
  if (ends_with(entry->key, ".html")) {
    r.headers.emplace_back("Content-Security-Policy", page_security_policy(set, entry->key, extra_connect_src));
  }
  for (const auto& [name, value] : config::asset_headers) r.headers.emplace_back(name, value);
  return r;
}

}  // namespace vexlo
