#pragma once
// A launch handed from a later process to the running instance: what it
// carries and its bytes on the socket. The message is the magic "VXL1", the
// working folder, then the count of arguments and each argument, every
// piece a little-endian 32-bit length followed by its bytes.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

// A launch as the system gave it: the program path first, then the
// arguments, and the working folder; bytes, not necessarily UTF-8.
struct LaunchRequest {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const LaunchRequest&) const = default;
};

// Limits of one hand-over.
inline constexpr std::size_t max_launch_request_bytes = 1'048'576;
inline constexpr std::size_t max_launch_request_args = 4096;

// The hand-over's bytes. Arguments that would take the message past its
// limits are left out (later ones first); the working folder is cut to fit.
std::string encode_launch_request(const LaunchRequest& request);
std::expected<LaunchRequest, std::string> decode_launch_request(std::string_view bytes);

// This process's working folder as bytes (empty when it cannot be read).
std::string current_dir_bytes();

}  // namespace vexlo::platform
