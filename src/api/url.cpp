#include "api/url.h"

#include <vector>

#include "api/url_host.h"
#include "base/text.h"

namespace vexlo::url {
namespace {

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets of the standard, each the C0 control set (below
// U+0020 and above U+007E; every byte of a multi-byte character) and more.
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  std::string_view extra;
  switch (set) {
    case EncodeSet::c0:
      return false;
    case EncodeSet::fragment:
      extra = " \"<>`";
      break;
    case EncodeSet::query:
      extra = " \"#<>";
      break;
    case EncodeSet::special_query:
      extra = " \"#<>'";
      break;
    case EncodeSet::path:
      extra = " \"#<>?`{}";
      break;
    case EncodeSet::userinfo:
      extra = " \"#<>?`{}/:;=@[\\]|^";
      break;
  }
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string encode(std::string_view text, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xf]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Removes "." and ".." segments (also percent-encoded) from a special URL's
// path, which starts with "/", and encodes what is left.
std::string normalise_path(std::string_view path) {
  std::vector<std::string> out;
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  for (;;) {
    const auto pos = path.find('/', start);
    segments.push_back(path.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string lower;
    for (char c : segments[i]) lower.push_back(ascii_lower(c));
    const bool last = i + 1 == segments.size();
    if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (lower == "." || lower == "%2e") {
      if (last) out.emplace_back();
    } else {
      out.push_back(encode(segments[i], EncodeSet::path));
    }
  }
  std::string joined;
  for (const auto& s : out) joined += "/" + s;
  return joined.empty() ? "/" : joined;
}

// user-info "@" host [":" port]; false when it is not a valid authority.
bool parse_authority(std::string_view authority, bool special, Url& url) {
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const auto colon = info.find(':');
    url.username = encode(info.substr(0, colon), EncodeSet::userinfo);
    if (colon != std::string_view::npos) url.password = encode(info.substr(colon + 1), EncodeSet::userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (has_port && !port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    if (default_port(url.scheme) != static_cast<unsigned>(value)) url.port = static_cast<unsigned>(value);
  }
  if (special) {
    if (host.empty()) return false;
    url.host = parse_special_host(host);
  } else {
    if (host.empty() && (has_port || url.has_user_info())) return false;
    url.host = parse_opaque_host(host);
  }
  return url.host.has_value();
}

}  // namespace

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (has_user_info()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + to_text(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go, tabs and line breaks
  // anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  Url url;
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    url.scheme.push_back(ascii_lower(text[i]));
    ++i;
  }
  if (i == text.size() || text[i] != ':') return std::nullopt;
  std::string_view rest = std::string_view(text).substr(i + 1);

  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  const bool special = is_special(url.scheme);
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = encode(rest.substr(question + 1), special ? EncodeSet::special_query : EncodeSet::query);
    rest = rest.substr(0, question);
  }

  if (url.scheme == "file") {
    url.host = "";
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      const auto end = rest.find_first_of("/\\");
      const std::string_view host = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      if (!host.empty()) {
        auto parsed = parse_special_host(host);
        if (!parsed) return std::nullopt;
        url.host = *parsed == "localhost" ? "" : *parsed;
      }
    }
    std::string path(rest);
    for (char& c : path) c = c == '\\' ? '/' : c;
    url.path = normalise_path(path.empty() || path[0] != '/' ? "/" + path : path);
    return url;
  }
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    const auto end = rest.find_first_of("/\\");
    if (!parse_authority(rest.substr(0, end), true, url)) return std::nullopt;
    std::string path(end == std::string_view::npos ? std::string_view() : rest.substr(end));
    for (char& c : path) c = c == '\\' ? '/' : c;
    url.path = normalise_path(path.empty() ? "/" : path);
    return url;
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    if (!parse_authority(rest.substr(0, end), false, url)) return std::nullopt;
    url.path = end == std::string_view::npos ? "" : encode(rest.substr(end), EncodeSet::path);
    return url;
  }
  url.path = encode(rest, EncodeSet::c0);
  return url;
}

}  // namespace vexlo::url
