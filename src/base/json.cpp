#include "base/json.h"

#include "base/utf8.h"

namespace vexlo {
namespace {

// Measures the nesting of arrays and objects without recursion; strings are
// skipped so that brackets inside them do not count.
bool nesting_below(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<json> parse_json(std::string_view text, int max_depth) {
  if (!is_valid_utf8(text)) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!nesting_below(text, max_depth)) return std::nullopt;
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::expected<json, std::string> parse_json_or_error(std::string_view text, int max_depth) {
  if (!is_valid_utf8(text)) return std::unexpected("the text is not valid UTF-8");
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("the text starts with a byte-order mark");
  if (!nesting_below(text, max_depth)) return std::unexpected("arrays and objects nested too deep");
  try {
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string_view message = e.what();
    if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
    return std::unexpected(std::string(message));
  }
}

std::string dump_json(const json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

}  // namespace vexlo
