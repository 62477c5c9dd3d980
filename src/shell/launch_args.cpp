#include "shell/launch_args.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "config/app_config.h"

namespace vexlo {

namespace {
constexpr std::size_t max_link_bytes = 4096;

// White space (Unicode) or a control character anywhere in `text`.
bool has_space_or_control(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == ' ') return true;
  }
  // Multi-byte white space (U+0085, U+00A0, U+2000.., U+3000) survives the
  // byte check; trimming each character alone finds it.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xf0) {
      len = 4;
    } else if (lead >= 0xe0) {
      len = 3;
    } else if (lead >= 0xc0) {
      len = 2;
    }
    len = std::min(len, text.size() - i);
    if (len > 1) {
      std::string_view ch = text.substr(i, len);
      if (trim_white_space(ch).empty()) return true;
      if (lead == 0xc2 && len == 2 && static_cast<unsigned char>(ch[1]) < 0xa0) return true;  // C1 controls
    }
    i += len;
  }
  return false;
}
}  // namespace

bool started_hidden(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

std::optional<std::string> find_deep_link(const std::vector<std::string>& args) {
  const std::string prefix = std::string(config::deep_link_scheme) + "://";
  for (const auto& arg : args) {
    if (!is_valid_utf8(arg)) continue;  // bytes that are not text are never a link
    std::string_view link = trim_white_space(arg);
    if (link.size() > max_link_bytes || link.size() <= prefix.size()) continue;
    if (!ascii_iequals(link.substr(0, prefix.size()), prefix)) continue;
    if (has_space_or_control(link)) continue;
    return std::string(link);
  }
  return std::nullopt;
}

}  // namespace vexlo
