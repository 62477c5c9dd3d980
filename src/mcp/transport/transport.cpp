#include "mcp/transport/transport.h"

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {
namespace {

// Decoding goes this many bytes at a time, so a long line costs only what
// its preview needs.
constexpr std::size_t preview_window_bytes = 4'096;

bool printable(char32_t c) { return c == U'\t' || (c >= 0x20 && (c < 0x7F || c > 0x9F)); }

}  // namespace

bool is_reply(const json& message) { return !(message.is_object() && message.contains("method")); }

std::string printable_preview(std::string_view bytes, std::size_t limit) {
  std::string out;
  std::string pending;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < bytes.size() && kept < limit; pos += preview_window_bytes) {
    std::string text = decode_utf8_chunk(pending, bytes.substr(pos, preview_window_bytes));
    if (pos + preview_window_bytes >= bytes.size()) text += flush_utf8_decoder(pending);
    for (std::size_t i = 0; i < text.size() && kept < limit;) {
      const std::size_t start = i;
      if (printable(read_char(text, i))) {
        out.append(text, start, i - start);
        ++kept;
      }
    }
  }
  return out;
}

}  // namespace vexlo
