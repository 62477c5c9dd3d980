/*
 * Provides 64- and 32-bit FNV-1a hashes, fixed-width lower-case hex text for numbers, and SHA-256
 * through OpenSSL's EVP digest interface. Sha256 owns one digest context from construction to
 * destruction. The constructor sets that context to SHA-256, update feeds it bytes in any number
 * of pieces, and hex finishes it. sha256_hex runs that sequence once.
 */
#include "base/hash.h"

#include <openssl/evp.h>

namespace vexlo {

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t h = 0x811c9dc5U;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    h ^= c;
    h *= 0x01000193U;
  }
  return h;
}

namespace {
std::string hex(std::uint64_t value, int digits) {
  static constexpr char hexdig[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the last digit back, four bits at a time. For example, hex(0xAB, 4) gives "00ab".
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = hexdig[value & 0xF];
    value >>= 4;
  }
  return out;
}
}  // namespace

std::string hex64(std::uint64_t value) { return hex(value, 16); }
std::string hex32(std::uint32_t value) { return hex(value, 8); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_, digest, &size);
  static constexpr char hexdig[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // Writes the high nibble first, two digits per byte, so a 32-byte digest gives 64 digits.
    out.push_back(hexdig[digest[i] >> 4]);
    out.push_back(hexdig[digest[i] & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex();
}

}  // namespace vexlo
