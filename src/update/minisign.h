#pragma once
// Checking minisign signatures with libsodium: Ed25519 over the file
// (legacy "Ed") or over its BLAKE2b-512 hash ("ED"), the key id, the global
// signature over the signature and the trusted comment, and the release
// version the trusted comment names.
#include <sodium.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// One signature on its way through a download: everything that does not
// need the file is checked first; a prehashed ("ED") signature hashes the
// file piece by piece as it arrives, a legacy ("Ed") one checks the whole
// file at the end.
class MinisignCheck {
 public:
  // Reads `signature` (the base64 of a minisign signature file) and checks it
  // against `public_key` (the base64 of a minisign public-key file): the
  // algorithm, the key id, the global signature over the signature and the
  // trusted comment, and that the trusted comment carries exactly one
  // "version:<v>" with <v> equal to `version`. Fails with an English
  // description of the first check that fails.
  static std::expected<MinisignCheck, std::string> prepare(std::string_view signature, std::string_view public_key,
                                                           std::string_view version);

  // The next piece of the file, in order.
  void update(std::string_view piece);
  // Checks the signature of the file: `data` is the whole of it (the pieces
  // given to update, joined).
  std::expected<void, std::string> finish(std::string_view data);

 private:
  MinisignCheck() = default;
  bool prehashed_ = false;
  std::string key_;
  std::string signature_;
  crypto_generichash_state hash_{};
};

// The whole check at once.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key, std::string_view version);

}  // namespace vexlo
