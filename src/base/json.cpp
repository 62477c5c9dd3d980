#include "base/json.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// One pass without recursion: measures the nesting of arrays and objects
// (strings are skipped, so brackets inside them do not count) and, when an
// escaped surrogate lacks its other half, puts a copy of the text with that
// escape replaced by "\ufffd" (same length) into `patched`. Answers where
// the nesting reaches `max_depth`, or npos.
std::size_t prescan(std::string_view text, int max_depth, std::string& patched) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        const auto unit = escaped_unit(text, i);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
          ++i;  // the escaped character
          continue;
        }
        if (*unit <= 0xDBFF) {
          const auto low = escaped_unit(text, i + 6);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            i += 11;  // a whole pair
            continue;
          }
        }
        if (patched.empty()) patched.assign(text);
        patched.replace(i, 6, "\\ufffd");
        i += 5;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= max_depth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// "at line L, column C" of the byte at `offset` (both counted from 1, the
// column in bytes, as the reader counts them).
std::string position_text(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line_start = before.rfind('\n');
  const std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return "at line " + std::to_string(lines + 1) + ", column " + std::to_string(column);
}

// Why `text` cannot be parsed before the grammar is even tried, or nothing.
// Points `text` at `patched` when lone surrogate escapes had to be replaced.
std::optional<std::string> refusal_before_parsing(std::string_view& text, int max_depth, std::string& patched) {
  if (const std::size_t valid = valid_utf8_prefix(text); valid != text.size()) {
    return "the text is not valid UTF-8 " + position_text(text, valid);
  }
  if (text.starts_with("\xEF\xBB\xBF")) return std::string("the text starts with a byte-order mark");
  // JSON has no place for one, and the library's reader takes it for the end
  // of the text, so that what follows a value would go unseen.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return "the text holds a NUL byte " + position_text(text, nul);
  }
  if (const std::size_t deep = prescan(text, max_depth, patched); deep != std::string_view::npos) {
    return "arrays and objects nested too deep " + position_text(text, deep);
  }
  if (!patched.empty()) text = patched;
  return std::nullopt;
}

}  // namespace

std::optional<json> parse_json(std::string_view text, int max_depth) {
  std::string patched;
  if (refusal_before_parsing(text, max_depth, patched)) return std::nullopt;
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// The library's reader building the value, keeping its first failure: where
// the reader stood (the offset just past the token it last read), that
// token, and the library's message.
class DocumentReader : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  struct Failure {
    std::size_t position = 0;
    std::string token;
    int id = 0;
    std::string message;
  };

  explicit DocumentReader(json& value) : json_sax_dom_parser(value, /*allow_exceptions_=*/false) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    if (!failure) failure = Failure{position, token, ex.id, ex.what()};
    return json_sax_dom_parser::parse_error(position, token, ex);
  }

  std::optional<Failure> failure;
};

// The most of the token the reader last read that its failure quotes: a
// string cut short is read to the end of the text, and the failure would
// carry all of it.
constexpr std::size_t quoted_token_chars = 40;

// What the library's failure says, without its "[json.exception...] " tag,
// quoting the token it last read by its first characters only. A number
// past the range of a double (the library's out_of_range 406) is told with
// where it starts, as the grammar's failures are.
std::string failure_text(std::string_view text, const DocumentReader::Failure& failure) {
  std::string message = failure.message;
  if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos) {
    message.erase(0, end + 2);
  }
  // The token stands in quotes after the library's own words.
  if (const std::size_t at = message.find("'" + failure.token + "'");
      at != std::string::npos && char_count(failure.token) > quoted_token_chars) {
    message.replace(at + 1, failure.token.size(), std::string(cut_chars(failure.token, quoted_token_chars - 1)) + "…");
  }
  constexpr int number_overflow = 406;
  if (failure.id == number_overflow) {
    const std::size_t start = failure.position >= failure.token.size() ? failure.position - failure.token.size() : 0;
    return message + " " + position_text(text, start);
  }
  return message;
}

}  // namespace

std::expected<json, std::string> parse_json_or_error(std::string_view text, int max_depth) {
  std::string patched;
  if (auto refusal = refusal_before_parsing(text, max_depth, patched)) return std::unexpected(std::move(*refusal));
  json value;
  DocumentReader reader(value);
  json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  if (reader.failure) return std::unexpected(failure_text(text, *reader.failure));
  return value;
}

namespace {
// The binary subtype that marks an answer made by in_given_order.
constexpr std::uint64_t given_order_subtype = 0x766f;  // "vo"

// Writes compact JSON text as the library's writer does (members in byte
// order, non-ASCII as UTF-8, text that is not UTF-8 written with U+FFFD),
// with strings escaped in runs: the library's writer decodes every byte of
// a string, which costs a tenth of a second for each 10 MB of a document or
// a file's text on its way to the page. Numbers, literals and strings that
// are not UTF-8 go through the library's writer itself.
class Writer {
 public:
  explicit Writer(std::string& out)
      : out_(out), scalars_(nlohmann::detail::output_adapter<char>(out), ' ', json::error_handler_t::replace) {}

  void value(const json& v) {
    switch (v.type()) {
      case json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : v.items()) {
          if (!first) out_ += ',';
          first = false;
          string(name);
          out_ += ':';
          value(member);
        }
        out_ += '}';
        return;
      }
      case json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const json& item : v) {
          if (!first) out_ += ',';
          first = false;
          value(item);
        }
        out_ += ']';
        return;
      }
      case json::value_t::string:
        string(v.get_ref<const std::string&>());
        return;
      case json::value_t::binary:
        if (auto text = given_order_text(v)) {
          out_ += *text;
          return;
        }
        [[fallthrough]];
      default:
        scalars_.dump(v, false, false, 0);
        return;
    }
  }

 private:
  void string(std::string_view text) {
    if (!is_valid_utf8(text)) {
      scalars_.dump(json(text), false, false, 0);
      return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
    std::size_t escapes = 0;
    for (const char c : text) escapes += plain(static_cast<unsigned char>(c)) ? 0U : 1U;
    out_.reserve(out_.size() + text.size() + 5 * escapes + 2);
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (plain(c)) continue;
      out_.append(text.data() + run, i - run);
      run = i + 1;
      out_ += '\\';
      switch (c) {
        case '"':
          out_ += '"';
          break;
        case '\\':
          out_ += '\\';
          break;
        case '\b':
          out_ += 'b';
          break;
        case '\f':
          out_ += 'f';
          break;
        case '\n':
          out_ += 'n';
          break;
        case '\r':
          out_ += 'r';
          break;
        case '\t':
          out_ += 't';
          break;
        default:
          out_ += "u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 0xf];
      }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
  }

  std::string& out_;
  nlohmann::detail::serializer<json> scalars_;
};

}  // namespace

std::string dump_json(const json& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

std::string dump_ordered_json(const ordered_json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
}

json in_given_order(const ordered_json& value) {
  const std::string text = dump_json(value);
  return json::binary(json::binary_t::container_type(text.begin(), text.end()), given_order_subtype);
}

std::optional<std::string_view> given_order_text(const json& value) {
  if (!value.is_binary()) return std::nullopt;
  const json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != given_order_subtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string dump_message(const json& message) {
  return dump_json(message);
}

}  // namespace vexlo
