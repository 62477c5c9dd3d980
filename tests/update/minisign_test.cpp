// Signatures made by Debian's minisign with throw-away keys: both
// algorithms verify; every change to the file, key, comment or version is
// refused.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/update_fixture.h"

namespace vexlo::test {
namespace {

// Replaces line `index` of the base64 signature file `signature` with `line`.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
  // Expects valid base64 with at least index + 1 lines. The trailing newline of the replaced line
  // is kept, so the file keeps its shape.
  std::string file = *base64_decode(signature);
  std::size_t begin = 0;
  // Each step moves past the next newline. For index 2, begin ends at the start of the third line.
  for (std::size_t i = 0; i < index; ++i) begin = file.find('\n', begin) + 1;
  const std::size_t end = file.find('\n', begin);
  return base64_encode(file.replace(begin, end - begin, line));
}

std::string line_of(const std::string& signature, std::size_t index) {
  const std::string file = *base64_decode(signature);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) begin = file.find('\n', begin) + 1;
  return file.substr(begin, file.find('\n', begin) - begin);
}

class Minisign : public ::testing::Test {
 protected:
  // 1000 bytes of 'v' are written in the keys' temporary directory, so the file goes away with it.
  Minisign() : file(write_release(keys.dir() / "app.bin", std::string(1000, 'v'))) {}
  UpdateKeys keys;
  std::filesystem::path file;
};

TEST_F(Minisign, BothAlgorithmsVerify) {
  const std::string data = read_file(file);
  for (bool legacy : {false, true}) {
    // The version field of the trusted comment must equal the version passed to verify_minisign.
    const std::string sig = keys.sign(file, "timestamp:1\tversion:1.2.3\tfile:app.bin", legacy);
    EXPECT_EQ(base64_decode(line_of(sig, 1))->substr(0, 2), legacy ? "Ed" : "ED");
    EXPECT_TRUE(verify_minisign(data, sig, keys.public_key(), "1.2.3").has_value()) << legacy;
  }
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  const std::string data = read_file(file);
  std::string flipped = data;
  // XOR with 1 flips the lowest bit of byte 500, a one-bit change to the data.
  flipped[500] = static_cast<char>(flipped[500] ^ 1);
  for (bool legacy : {false, true}) {
    const std::string sig = keys.sign(file, "version:1.2.3", legacy);
    const std::string other = keys.sign(file, "version:1.2.3", legacy, "other");
    struct Case {
      const char* name;
      std::string data, signature, key, version, message;
    };
    // Each case changes one input. The edited comment says 1.2.4 and 1.2.4 is expected, so only
    // the comment's own signature can fail. "two versions" shows that a second version field is
    // not accepted.
    const Case cases[] = {
        {"a flipped byte", flipped, sig, keys.public_key(), "1.2.3", "The signature does not verify"},
        {"another key", data, other, keys.public_key(), "1.2.3",
         "The signature was made with another key than the configured one"},
        {"another key configured", data, sig, keys.public_key("other"), "1.2.3",
         "The signature was made with another key than the configured one"},
        {"an edited trusted comment", data, with_line(sig, 2, "trusted comment: version:1.2.4"), keys.public_key(),
         "1.2.4", "The signature of the trusted comment does not verify"},
        {"another version", data, sig, keys.public_key(), "1.2.4",
         "The version named in the signature differs from the release version"},
        {"no version", data, keys.sign(file, "timestamp:1\tfile:app.bin", legacy), keys.public_key(), "1.2.3",
         "The signature names no version"},
        {"two versions", data, keys.sign(file, "version:1.2.3 version:1.2.4", legacy), keys.public_key(), "1.2.3",
         "The version named in the signature differs from the release version"},
        {"not base64", data, "not base64!", keys.public_key(), "1.2.3", "The signature is not valid base64"},
        {"a short file", data, base64_encode("untrusted comment: x\n"), keys.public_key(), "1.2.3",
         "The signature is not a minisign signature file"},
        {"an unknown algorithm", data,
         with_line(sig, 1, base64_encode("Xd" + base64_decode(line_of(sig, 1))->substr(2))), keys.public_key(), "1.2.3",
         "Unsupported signature algorithm"},
        {"a broken configured key", data, sig, base64_encode("untrusted comment: x\nRWQ=\n"), "1.2.3",
         "The configured public key is not a minisign public key"},
    };
    // Each case is checked with both the prehashed and the legacy signature, and the exact message
    // is compared.
    for (const auto& c : cases) {
      const auto r = verify_minisign(c.data, c.signature, c.key, c.version);
      ASSERT_FALSE(r.has_value()) << c.name << " legacy " << legacy;
      EXPECT_EQ(r.error(), c.message) << c.name << " legacy " << legacy;
    }
  }
}

// The algorithm names how the file is signed: a legacy signature relabelled
// as prehashed (or the other way) does not verify.
TEST_F(Minisign, AlgorithmIsBoundToTheSignature) {
  const std::string data = read_file(file);
  for (bool legacy : {false, true}) {
    const std::string sig = keys.sign(file, "version:1.2.3", legacy);
    // Only the two algorithm bytes change, while the key id and signature bytes stay. The refusal
    // must therefore come from verifying the other input: the file instead of its hash, or the
    // other way.
    const std::string relabelled =
        with_line(sig, 1, base64_encode((legacy ? "ED" : "Ed") + base64_decode(line_of(sig, 1))->substr(2)));
    const auto r = verify_minisign(data, relabelled, keys.public_key(), "1.2.3");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "The signature does not verify");
  }
}

}  // namespace
}  // namespace vexlo::test
