#pragma once
// Checking minisign signatures with libsodium: Ed25519 over the file
// (legacy "Ed") or over its BLAKE2b-512 hash ("ED"), the key id, the global
// signature over the signature and the trusted comment, and the release
// version the trusted comment names.
#include <expected>
#include <string>
#include <string_view>

namespace vexlo {

// Checks `signature` (the base64 of a minisign signature file) of `data`
// against `public_key` (the base64 of a minisign public-key file). The
// trusted comment must carry exactly one "version:<v>" with <v> equal to
// `version`. Fails with an English description of the first check that
// fails.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key, std::string_view version);

}  // namespace vexlo
