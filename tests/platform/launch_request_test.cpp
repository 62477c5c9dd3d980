/*
 * Round-trips a launch request through its byte encoding and checks that the decoder refuses any
 * message that is not exactly one whole encoding. Also checks that the encoder leaves out whatever
 * would pass the size or argument-count limits.
 */
#include "platform/launch_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo::platform {
namespace {

TEST(LaunchRequest, BytesTravelUnchangedAndBadMessagesAreRefused) {
  // Invalid UTF-8, an empty argument and an embedded NUL must all come back byte for byte.
  const LaunchRequest request{{"/usr/bin/vexlo", "vexlo://\xff", "", std::string("a\0b", 3)}, "/home/\xc3\x28"};
  const std::string bytes = encode_launch_request(request);
  EXPECT_EQ(decode_launch_request(bytes), request);
  // One byte short, one byte extra, the first four bytes replaced, and empty input.
  for (const std::string& bad :
       {bytes.substr(0, bytes.size() - 1), bytes + "x", "VXL2" + bytes.substr(4), std::string()}) {
    EXPECT_FALSE(decode_launch_request(bad).has_value());
  }
  std::string too_many = encode_launch_request({{}, ""});
  too_many.replace(too_many.size() - 4, 4, std::string("\x01\x10\x00\x00", 4));  // 4097 arguments
  EXPECT_FALSE(decode_launch_request(too_many).has_value());
}

TEST(LaunchRequest, WhatWouldPassTheLimitsIsLeftOut) {
  const std::string huge(max_launch_request_bytes, 'x');
  const LaunchRequest over{{"vexlo", "vexlo://open", huge, "after"}, "/"};
  auto decoded = decode_launch_request(encode_launch_request(over));
  ASSERT_TRUE(decoded.has_value());
  // The argument that passes the limit is dropped along with every one after it, so "after" is
  // lost too.
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"vexlo", "vexlo://open"}));
  const LaunchRequest many{std::vector<std::string>(max_launch_request_args + 5, "a"), huge};
  const std::string bytes = encode_launch_request(many);
  EXPECT_LE(bytes.size(), max_launch_request_bytes);
  decoded = decode_launch_request(bytes);
  ASSERT_TRUE(decoded.has_value());
  // The cwd is cut down so that the whole encoding fits within the byte limit.
  EXPECT_LT(decoded->cwd.size(), huge.size());
}

}  // namespace
}  // namespace vexlo::platform
