/*
 * Parses a URL host text into the serialized host the WHATWG rules produce, or nullopt when it is
 * not a valid host. parse_special_host sends a bracketed text to parse_ipv6. Any other text it
 * percent-decodes, checks as UTF-8 and maps to ASCII through ICU's UTS #46 processing, then
 * rejects forbidden domain characters. When the last label is a number, it reads the whole host as
 * IPv4 with parse_ipv4. parse_opaque_host shares the IPv6 path and otherwise only checks forbidden
 * host characters; no state is kept between calls.
 */
#include "api/url_host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/utf8.h"

namespace vexlo::url {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Precondition: c passes is_hex; any other character gives a meaningless value.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Decodes each "%" followed by two hex digits, in either case, into that byte; any other "%" is
// copied as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The characters no host may contain; '%' is not among them, so an opaque host keeps its percent
// escapes.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain also excludes every C0 control, '%' and DEL; this is checked on the ASCII result of
// IDNA.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// One IPv4 part: decimal, octal with a leading 0, or hex after "0x".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part, as in "1..2", is no number, and it fails the whole IPv4 parse.
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  // A lone "0" stays decimal, since both prefix branches need two characters.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // "0x" with nothing after it counts as 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c <= '9' && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > 0xffffffffull * 256) value = 0xffffffffull * 256;  // saturate: already too large
  }
  return value;
}

// Splits at every separator and keeps empty pieces: "a..b" gives "a", "", "b". An empty text gives
// one empty piece, so back() on the result is always valid.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  // One trailing dot is ignored, so "1.2.3." ends in "3"; an empty host does not end in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A last label of digits only, or "0x" followed by hex digits ("0x" alone included), makes the
  // whole host be read as IPv4.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  // As in ends_in_number, one trailing empty label is dropped.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte; the last part fills all the bytes that are left.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // limit is 256 raised to the number of bytes left for the last part, so a single part may reach
  // 2^32 - 1. Example: "192.168.1" gives (192 << 24) + (168 << 16) + 1, printed as 192.168.0.1.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  // Prints the 32-bit address as four decimal bytes, most significant first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xff);
  }
  return out;
}

// Reads the text between the brackets into eight 16-bit pieces and serializes them again inside
// brackets. compress holds the piece index where "::" stood; the pieces after it are moved to the
// end once parsing is done.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // at returns -1 past the end, so every look-ahead stays within bounds.
  const auto at = [&](std::size_t k) -> int { return k < input.size() ? static_cast<unsigned char>(input[k]) : -1; };
  // A leading ':' must be "::"; for "::1", parsing goes on with piece 1 and compress 1.
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (at(i) != -1) {
    // More input after eight pieces makes the address too long.
    if (piece == 8) return std::nullopt;
    if (at(i) == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits form a piece. A fifth digit is left where ':' or the end is
    // required, and the check below fails it.
    while (length < 4 && at(i) != -1 && is_hex(static_cast<char>(at(i)))) {
      value = value * 16 + hex_value(static_cast<char>(at(i)));
      ++i;
      ++length;
    }
    // A '.' means the digits just read begin an embedded IPv4 address: the pointer is rewound to
    // them and they are read again as decimal. That address fills two pieces, so piece may be at
    // most 6.
    if (at(i) == '.') {
      if (length == 0) return std::nullopt;
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(i) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        // Each of the four decimal numbers needs a digit, may not have a leading zero ("01" fails)
        // and may be at most 255; two numbers fill one piece.
        if (at(i) < '0' || at(i) > '9') return std::nullopt;
        while (at(i) >= '0' && at(i) <= '9') {
          const int digit = at(i) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = digit;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + digit;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // The IPv4 part must have exactly four numbers, and it ends the address.
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ':' after a piece must be followed by more input, so "1:" fails.
    if (at(i) == ':') {
      ++i;
      if (at(i) == -1) return std::nullopt;
    } else if (at(i) != -1) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces after compress to the end, last one first. Example: "1::2" leaves pieces 1,
  // 0, 2 with compress 2, and the 2 is swapped into piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8, best_len = 0;
  for (std::size_t s = 0; s < 8;) {
    if (pieces[s] != 0) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e < 8 && pieces[e] == 0) ++e;
    // The strict > keeps the first run when two runs are equally long.
    if (e - s > best_len && e - s >= 2) {
      best_start = s;
      best_len = e - s;
    }
    s = e;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t k = 0; k < 8; ++k) {
    if (ignore0 && pieces[k] == 0) continue;
    ignore0 = false;
    // At the run's start "::" is written, or one ':' when the previous piece already wrote its
    // own; the run's zeros are then skipped.
    if (k == best_start) {
      out += k == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    unsigned v = pieces[k];
    // Lower-case hex without leading zeros; a zero piece prints "0".
    do {
      hex.insert(hex.begin(), digits[v & 0xf]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (k != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Maps a UTF-8 domain through ICU's UTS #46 processing, with nontransitional rules and the BiDi
// and ContextJ checks. ICU writes into a buffer of four bytes per input byte plus 64, and a
// failing status gives nullopt.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  const std::uint32_t options =
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  UIDNA* idna = uidna_openUTS46(options, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked by the URL rules.
  const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Any error left after masking out the ignored ones rejects the domain.
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // A domain that maps to an empty result is not a host.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// An empty host is rejected, and a bracketed host must also end with ']'.
std::optional<std::string> parse_special_host(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  // Decoding comes before the UTF-8 and IDNA steps, so "%41" is handled as "A".
  const std::string decoded = percent_decode(text);
  if (!is_valid_utf8(decoded)) return std::nullopt;
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A host whose last label is numeric must be a valid IPv4 address, or the whole host fails with
  // no fallback to a domain. Example: "example.0x10" fails because "example" is no IPv4 number.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// A bracketed text is parsed as for special hosts. Any other text, an empty one included, is
// returned unchanged once it holds no forbidden host character.
std::optional<std::string> parse_opaque_host(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  for (char c : text) {
    if (c != '%' && is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(text);
}

}  // namespace vexlo::url
