#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace vexlo {

std::uint64_t fnv1a_64(std::string_view bytes);
std::uint32_t fnv1a_32(std::string_view bytes);

// Zero-padded lower-case hexadecimal digits (16 for 64 bit, 8 for 32 bit).
std::string hex64(std::uint64_t value);
std::string hex32(std::uint32_t value);

// SHA-256 of bytes fed in pieces; `hex` ends it with 64 lower-case
// hexadecimal digits.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::string hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vexlo
