/*
 * Parses URL text into a ParsedUrl, and href() writes it back. parse_url strips controls and reads
 * the scheme, then cuts off the fragment and the query. The rest goes down one of four paths:
 * file, another special scheme, a non-special URL with an authority, or an opaque path.
 * parse_authority fills in the user info, host and port, and normalise_path resolves dot segments.
 */
#include "api/url.h"

#include <vector>

#include "api/url_host.h"
#include "base/text.h"

namespace vexlo::url {
namespace {

// Percent-encodes C0 controls, space, the bytes above 0x7E and those of `set`.
std::string percent_encode(std::string_view text, std::string_view set) {
  // Each encoded byte becomes '%' and two upper-case hex digits, so a space gives "%20" and byte
  // 0xC3 gives "%C3"; '%' itself is not encoded, so existing escapes pass through.
  static constexpr char hexdig[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || set.find(ch) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(hexdig[c >> 4]);
      out.push_back(hexdig[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The sets of the standard (besides controls, space and non-ASCII bytes).
constexpr std::string_view path_set = "\"#<>?`{}";
constexpr std::string_view userinfo_set = "\"#<>?`{}/:;=@[\\]|^";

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

// Removes "." and ".." segments (also percent-encoded) from a special URL's
// path, which starts with "/".
std::string normalise_path(std::string_view path) {
  std::vector<std::string> out;
  std::vector<std::string_view> segments;
  // Splitting starts after the leading slash; a trailing slash yields a final empty segment, which
  // is kept, so "/a/" stays "/a/".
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
    // Dot segments also match in their percent-encoded forms, case-insensitively; ".." above the
    // root is ignored, and a trailing dot segment leaves an empty last segment: "/a/b/.." gives
    // "/a/", "/.." gives "/".
    if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (lower == "." || lower == "%2e") {
      if (last) out.emplace_back();
    } else {
      out.emplace_back(segments[i]);
    }
  }
  std::string joined;
  for (const auto& s : out) joined += "/" + s;
  return joined.empty() ? "/" : joined;
}

// user-info "@" host [":" port]; false when it is not a valid authority.
bool parse_authority(std::string_view authority, bool special, ParsedUrl& url) {
  // The last '@' ends the user info, so in "u:p@x@host" the password is "p@x", stored as "p%40x";
  // the first ':' separates user from password.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const auto colon = info.find(':');
    const std::string_view user = info.substr(0, colon);
    const std::string_view password = colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
    url.has_user_info = !user.empty() || !password.empty();
    url.username = percent_encode(user, userinfo_set);
    url.password = percent_encode(password, userinfo_set);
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
  // An empty port after ':' means no port; the value is built digit by digit and rejected as soon
  // as it exceeds 65535, so long inputs cannot overflow.
  if (has_port && !port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    // For non-special schemes there is no default, so any given port is kept.
    if (default_port(url.scheme) != static_cast<unsigned>(value)) url.port = static_cast<unsigned>(value);
  }
  if (special) {
    if (host.empty()) return false;
    url.host = url::parse_special_host(host);
  } else {
    if (host.empty() && (has_port || url.has_user_info)) return false;
    url.host = url::parse_opaque_host(host);
  }
  return url.host.has_value();
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go, tabs and line breaks
  // anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  ParsedUrl url;
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    url.scheme.push_back(ascii_lower(text[i]));
    ++i;
  }
  // A ':' must end the scheme: "example.com" is consumed entirely as scheme characters and fails,
  // while "localhost:8080" parses with scheme "localhost" and opaque path "8080".
  if (i == text.size() || text[i] != ':') return std::nullopt;
  std::string_view rest = std::string_view(text).substr(i + 1);

  const bool special = is_special(url.scheme);
  // The fragment is cut first, so a '?' after '#' stays inside the fragment instead of starting a
  // query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = percent_encode(rest.substr(hash + 1), "\"<>`");
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.query = percent_encode(rest.substr(question + 1), special ? "\"#<>'" : "\"#<>");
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
        auto parsed = url::parse_special_host(host);
        if (!parsed) return std::nullopt;
        // A file host of "localhost" is stored as empty; a file URL always has a host, empty when
        // none was given.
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
    // Encoding leaves '.', '/' and '%' unchanged, so dot segments are still found afterwards:
    // "/a/%2E%2E/b" becomes "/b", and a missing path becomes "/".
    url.path = normalise_path(percent_encode(path.empty() ? "/" : path, path_set));
    return url;
  }
  // A non-special URL has an authority only after "//"; its path keeps its first slash or stays
  // empty, and it is not dot-normalised.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    if (!parse_authority(rest.substr(0, end), false, url)) return std::nullopt;
    url.path = end == std::string_view::npos ? "" : percent_encode(rest.substr(end), path_set);
    return url;
  }
  // An opaque path: only controls, spaces and non-ASCII bytes are encoded.
  url.path = percent_encode(rest, "");
  return url;
}

std::string ParsedUrl::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // User info is written only when parsing found a non-empty user or password, and the password
    // with its ':' only when non-empty.
    if (has_user_info) out += username + (password.empty() ? "" : ":" + password) + "@";
    out += *host;
    if (port) out += ":" + to_text(*port);
  }
  out += path;
  if (has_query) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

}  // namespace vexlo::url
