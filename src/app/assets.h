#pragma once
// The page's files, built into the program: each stored as one brotli stream,
// with the Content-Security-Policy source hashes of its scripts. Hosts serve
// them through serve_asset.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

struct AssetEntry {
  std::string_view key;  // absolute request path, "/index.html"
  const unsigned char* data;
  std::size_t size;           // stored (compressed) bytes
  std::size_t original_size;  // file bytes
};

// The hashes of the inline scripts of one HTML page.
struct PageScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct AssetSet {
  std::span<const AssetEntry> entries;
  // One "'sha256-...'" source per script file of the set.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_hashes;

  const AssetEntry* find(std::string_view key) const;
};

// The set built from ui/dist (generated at build time).
const AssetSet& embedded_assets();

struct AssetResponse {
  std::string key;  // the entry that answered
  std::string content_type;
  std::string body;
  // Content-Security-Policy (HTML only) and the other headers of the page.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The entry that answers a request path: percent-decoded, a trailing "/"
// removed, then the path itself, path + ".html", path + "/index.html", and
// "/index.html" as the last resort. Null when not even that exists.
const AssetEntry* resolve_asset(const AssetSet& set, std::string_view request_path);

// The security policy served with HTML page `key`: the configured policy with
// the set's script hashes (and the page's own) added to script-src, and
// `extra_connect_src` (when not empty) added to connect-src.
std::string page_security_policy(const AssetSet& set, std::string_view key, std::string_view extra_connect_src = {});

// The response for a request path (without query or fragment).
std::expected<AssetResponse, std::string> serve_asset(const AssetSet& set, std::string_view request_path,
                                                      std::string_view extra_connect_src = {});

// Decompresses one entry.
std::expected<std::string, std::string> asset_bytes(const AssetEntry& entry);

}  // namespace vexlo
