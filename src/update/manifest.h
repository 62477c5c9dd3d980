#pragma once
// The release manifest: its version against the running one, the notes and
// date the page shows, and this platform's download entry.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo {

// Longest notes and date handed to the page, in characters.
inline constexpr std::size_t max_notes_chars = 20'000;
inline constexpr std::size_t max_date_chars = 64;

// One release, as the last check found it.
struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes;
  // The manifest's "pub_date" as written.
  std::optional<std::string> date;
  // The download's address and the base64 of its minisign signature file.
  std::string url;
  std::string signature;
};

// The release `manifest` announces when its version is newer than
// `current`; nullopt when it is not. Fails with a description when the
// manifest is not an object with a semantic "version", or when a newer
// release has no download entry: platforms[`platform`], else the top-level
// "url" and "signature".
std::expected<std::optional<UpdateRecord>, std::string> read_manifest(const json& manifest, std::string_view current,
                                                                      std::string_view platform);

}  // namespace vexlo
