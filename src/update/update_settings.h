#pragma once
// The updater's settings as one value. The shipped program takes them from
// the configuration only; tests build their own value in code.
#include <chrono>
#include <cstdint>
#include <string>

namespace vexlo {

struct UpdateSettings {
  // The release manifest: always https.
  std::string manifest_url;
  // The base64 of a minisign public-key file.
  std::string public_key;
  // Certificate authorities (PEM) trusted besides the system's; none shipped.
  std::string extra_ca_pem;
  // Limits of the whole check and of the whole download (every redirect hop
  // included).
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{900'000};
  // Larger manifests and downloads are refused.
  std::uint64_t max_manifest_bytes = 1'048'576;
  std::uint64_t max_download_bytes = 536'870'912;
  int max_redirects = 5;
};

// The configuration's settings: the manifest at the default service origin
// (never the origin chosen by the environment or server.json), the release
// key, no extra authority.
UpdateSettings shipped_update_settings();

}  // namespace vexlo
