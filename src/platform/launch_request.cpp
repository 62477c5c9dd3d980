/*
 * Encodes and decodes the byte message a later launch sends over the socket, and reads this
 * process's working folder to put in it. The encoder trims the working folder and the arguments to
 * the limits rather than failing, so a message it builds stays within what the decoder accepts.
 * The decoder rejects a message that is oversize, has the wrong magic or too large a count, ends
 * inside a piece, or has bytes left over.
 */
#include "platform/launch_request.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/u32_le.h"

namespace vexlo::platform {

namespace {

constexpr std::string_view magic = "VXL1";

// Fails without taking the bytes when the length field is missing or promises more bytes than
// remain.
bool get_bytes(std::string_view& in, std::string& out) {
  std::uint32_t n = 0;
  if (!get_u32(in, n) || in.size() < n) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

}  // namespace

std::string encode_launch_request(const LaunchRequest& request) {
  std::string out(magic);
  std::string_view cwd = request.cwd;
  // head is the magic, the working folder's length and the argument count: 4 + 4 + 4 = 12 bytes,
  // so a working folder longer than 1,048,564 bytes is cut to that length.
  const std::size_t head = magic.size() + 4 + 4;
  if (head + cwd.size() > max_launch_request_bytes) cwd = cwd.substr(0, max_launch_request_bytes - head);
  put_u32(out, static_cast<std::uint32_t>(cwd.size()));
  out.append(cwd);
  std::vector<std::string_view> args;
  // size already counts the argument-count field, so each check sees the real total; e.g. a cwd of
  // "/home" gives 4 + 4 + 5 + 4 = 17, and a 10-byte argument brings it to 31.
  std::size_t size = out.size() + 4;
  for (const auto& arg : request.args) {
    // The loop stops at the first argument that does not fit, so the arguments kept are always a
    // leading run in their original order, even when a later one would be smaller.
    if (args.size() == max_launch_request_args) break;
    if (size + 4 + arg.size() > max_launch_request_bytes) break;
    size += 4 + arg.size();
    args.push_back(arg);
  }
  put_u32(out, static_cast<std::uint32_t>(args.size()));
  for (auto arg : args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out.append(arg);
  }
  return out;
}

std::expected<LaunchRequest, std::string> decode_launch_request(std::string_view bytes) {
  // Checked before any parsing, so the limit holds for the message as a whole.
  if (bytes.size() > max_launch_request_bytes) return std::unexpected("launch request too large");
  if (!bytes.starts_with(magic)) return std::unexpected("not a launch request");
  bytes.remove_prefix(magic.size());
  LaunchRequest request;
  std::uint32_t count = 0;
  if (!get_bytes(bytes, request.cwd) || !get_u32(bytes, count)) return std::unexpected("launch request cut short");
  // Checked before the resize, so a count field of up to 2^32 - 1 cannot size the vector.
  if (count > max_launch_request_args) return std::unexpected("launch request has too many arguments");
  request.args.resize(count);
  for (auto& arg : request.args) {
    if (!get_bytes(bytes, arg)) return std::unexpected("launch request cut short");
  }
  if (!bytes.empty()) return std::unexpected("launch request has trailing bytes");
  return request;
}

std::string current_dir_bytes() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // The buffer doubles from 4096 until a try with 2,097,152 bytes has failed; any error other
    // than ERANGE (such as a working folder that was removed) gives an empty string.
    if (errno != ERANGE || buffer.size() > 1'048'576) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vexlo::platform
