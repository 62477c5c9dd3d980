/*
 * Turns launch requests and status records into the bytes the program and its reaper exchange, and
 * back. A request is a 4-byte body length, then a magic number, flag bits and two counted string
 * lists; a record is three 32-bit words. Decoding checks every count and length against the bytes
 * still left.
 */
#include "platform/process/reaper_protocol.h"

#include "base/u32_le.h"

namespace vexlo::platform {
namespace {

constexpr std::uint32_t request_magic = 0x31525856;  // "VXR1"
constexpr std::uint32_t flag_search_path = 1;
constexpr std::uint32_t flag_end_with_session = 2;

void put_strings(std::string& out, const std::vector<std::string>& texts) {
  put_u32(out, static_cast<std::uint32_t>(texts.size()));
  for (const auto& text : texts) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
  }
}

bool get_strings(std::string_view& in, std::vector<std::string>& texts) {
  std::uint32_t count = 0;
  // Each string needs at least its 4-byte length, so a count the remaining bytes could not hold is
  // refused before the reserve: 8 bytes left allow at most 2 strings.
  if (!get_u32(in, count) || count > in.size() / 4) return false;
  texts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t size = 0;
    if (!get_u32(in, size) || size > in.size()) return false;
    texts.emplace_back(in.substr(0, size));
    in.remove_prefix(size);
  }
  return true;
}

}  // namespace

std::string encode_reaper_request(const ReaperRequest& request) {
  std::string body;
  put_u32(body, request_magic);
  put_u32(body, (request.search_path ? flag_search_path : 0) | (request.end_with_session ? flag_end_with_session : 0));
  put_strings(body, request.argv);
  put_strings(body, request.env);
  std::string out;
  // The prefix counts only the body, not its own 4 bytes.
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::expected<ReaperRequest, std::string> decode_reaper_request(std::string_view body) {
  std::uint32_t magic = 0, flags = 0;
  if (!get_u32(body, magic) || magic != request_magic) return std::unexpected(std::string("not a launch request"));
  ReaperRequest request;
  // Bytes left over after the environment also make the request malformed.
  if (!get_u32(body, flags) || !get_strings(body, request.argv) || !get_strings(body, request.env) || !body.empty()) {
    return std::unexpected(std::string("malformed launch request"));
  }
  if (request.argv.empty() || request.argv.front().empty()) return std::unexpected(std::string("no program"));
  // Flag bits other than these two are ignored.
  request.search_path = (flags & flag_search_path) != 0;
  request.end_with_session = (flags & flag_end_with_session) != 0;
  return request;
}

std::string encode_reaper_record(const ReaperRecord& record) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(record.kind));
  put_u32(out, static_cast<std::uint32_t>(record.a));
  put_u32(out, static_cast<std::uint32_t>(record.b));
  return out;
}

std::vector<ReaperRecord> take_reaper_records(std::string& bytes) {
  std::vector<ReaperRecord> records;
  std::string_view in(bytes);
  while (in.size() >= reaper_record_bytes) {
    std::uint32_t kind = 0, a = 0, b = 0;
    get_u32(in, kind);
    get_u32(in, a);
    get_u32(in, b);
    records.push_back({static_cast<std::int32_t>(kind), static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
  }
  // Only whole records are consumed: from 30 bytes, two records go and 6 stay for the next read.
  bytes.erase(0, bytes.size() - in.size());
  return records;
}

}  // namespace vexlo::platform
