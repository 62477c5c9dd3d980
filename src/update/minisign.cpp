/*
 * Checks a download against a minisign signature with libsodium's Ed25519 functions.
 * MinisignCheck::prepare decodes the configured public key and the signature file, each given as
 * base64 of the whole file, matches their key ids, verifies the global signature over the
 * signature and its trusted comment, and requires that comment to name the release version. The
 * data then goes through update piece by piece, and finish verifies: for "ED" the BLAKE2b hash the
 * pieces built, for "Ed" the whole data handed to it. verify_minisign does all three at once.
 */
#include "update/minisign.h"

#include <array>
#include <optional>
#include <vector>

#include "base/base64.h"

namespace vexlo {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t key_id_bytes = 8;

struct PublicKey {
  std::string key_id;
  std::string key;  // crypto_sign_PUBLICKEYBYTES
};

struct Signature {
  std::string algorithm;  // "Ed" or "ED"
  std::string key_id;
  std::string signature;  // crypto_sign_BYTES
  std::string trusted_comment;
  std::string global_signature;
};

// The lines of a text file: "\n" or "\r\n" ends a line; blank lines at the
// end are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Example: "a\r\nb\n\n" gives "a" and "b"; the empty line after the last newline is dropped.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<PublicKey> read_public_key(std::string_view encoded) {
  const auto file = base64_decode(encoded);
  if (!file) return std::nullopt;
  auto lines = lines_of(*file);
  // The untrusted comment line is optional in a key file; what remains must be the single key
  // line.
  if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::nullopt;
  const auto bytes = base64_decode(lines[0]);
  // The key line decodes to the two algorithm bytes "Ed", the key id and the raw public key; any
  // other length or algorithm refuses the key.
  if (!bytes || bytes->size() != 2 + key_id_bytes + crypto_sign_PUBLICKEYBYTES || bytes->substr(0, 2) != "Ed") {
    return std::nullopt;
  }
  return PublicKey{bytes->substr(2, key_id_bytes), bytes->substr(2 + key_id_bytes)};
}

std::expected<Signature, std::string> read_signature(std::string_view encoded) {
  const auto file = base64_decode(encoded);
  if (!file) return std::unexpected("The signature is not valid base64");
  const auto lines = lines_of(*file);
  // A signature file has exactly four lines: untrusted comment, signature, trusted comment, global
  // signature.
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return std::unexpected("The signature is not a minisign signature file");
  }
  const auto main = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  if (!main || main->size() != 2 + key_id_bytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("The signature is not a minisign signature file");
  }
  Signature s;
  s.algorithm = main->substr(0, 2);
  s.key_id = main->substr(2, key_id_bytes);
  s.signature = main->substr(2 + key_id_bytes);
  s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  s.global_signature = *global;
  return s;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool verify(std::string_view signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), bytes(key.key)) == 0;
}

// The "version:" values of a trusted comment (fields apart by blanks or tabs).
std::vector<std::string_view> named_versions(std::string_view comment) {
  constexpr std::string_view field = "version:";
  std::vector<std::string_view> versions;
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view token = comment.substr(0, end);
    // Example: "file:app.zip version:2.0.0" gives "2.0.0"; a field that is only "version:" gives
    // an empty text.
    if (token.starts_with(field)) versions.push_back(token.substr(field.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return versions;
}

}  // namespace

std::expected<MinisignCheck, std::string> MinisignCheck::prepare(std::string_view signature,
                                                                 std::string_view public_key,
                                                                 std::string_view version) {
  if (sodium_init() < 0) return std::unexpected("The signature cannot be checked: libsodium did not start");
  const auto key = read_public_key(public_key);
  if (!key) return std::unexpected("The configured public key is not a minisign public key");
  auto sig = read_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  if (sig->algorithm != "Ed" && sig->algorithm != "ED") return std::unexpected("Unsupported signature algorithm");
  if (sig->key_id != key->key_id) {
    return std::unexpected("The signature was made with another key than the configured one");
  }
  // The global signature covers the signature bytes followed by the trusted comment text, so a
  // comment changed after signing fails here.
  if (!verify(sig->global_signature, sig->signature + sig->trusted_comment, *key)) {
    return std::unexpected("The signature of the trusted comment does not verify");
  }
  const auto versions = named_versions(sig->trusted_comment);
  if (versions.empty()) return std::unexpected("The signature names no version");
  // The version must appear once and equal `version` byte for byte: a comment naming version:1.2.3
  // twice is refused, and version:v1.2.3 does not match 1.2.3.
  if (versions.size() != 1 || versions[0] != version) {
    return std::unexpected("The version named in the signature differs from the release version");
  }
  MinisignCheck check;
  check.prehashed_ = sig->algorithm == "ED";
  check.key_ = key->key;
  check.signature_ = std::move(sig->signature);
  // The hash is started even for "Ed" signatures, where update leaves it untouched; its output
  // length is the largest BLAKE2b allows.
  crypto_generichash_init(&check.hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return check;
}

void MinisignCheck::update(std::string_view piece) {
  // For "Ed" signatures pieces are not kept, so finish needs the whole data again.
  if (prehashed_) crypto_generichash_update(&hash_, bytes(piece), piece.size());
}

std::expected<void, std::string> MinisignCheck::finish(std::string_view data) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  // `data` counts only for "Ed" signatures; a prehashed check verifies the hash built from the
  // pieces and ignores it.
  std::string_view message = data;
  if (prehashed_) {
    crypto_generichash_final(&hash_, hash.data(), hash.size());
    message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (crypto_sign_verify_detached(bytes(signature_), bytes(message), message.size(), bytes(key_)) != 0) {
    return std::unexpected("The signature does not verify");
  }
  return {};
}

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                 std::string_view public_key, std::string_view version) {
  auto check = MinisignCheck::prepare(signature, public_key, version);
  if (!check) return std::unexpected(check.error());
  // The whole data is one piece here, and finish is given it again for the "Ed" case.
  check->update(data);
  return check->finish(data);
}

}  // namespace vexlo
