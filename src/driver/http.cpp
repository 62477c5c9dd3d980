/*
 * Parses one HTTP/1.1 request head into a Request and builds complete responses that close the
 * connection. parse_request_head checks the request line and each header line, and refuses the
 * whole head on any malformed byte. It stores header names lower-cased, so Request::header finds
 * them by lower-casing its argument. path and query slice the raw target without decoding it, and
 * header_has_token splits comma lists such as Connection.
 */
#include "driver/http.h"

#include "base/text.h"

namespace vexlo::http {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only A to Z are shifted (by 32, to a to z), so bytes outside ASCII pass through unchanged
    // and no locale is involved.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Strips only spaces and tabs from both ends; a CR or any other byte stays.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Letters, digits and the listed punctuation; a space or ':' makes a method or header name
// invalid.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string_view Request::path() const {
  std::string_view t = target;
  // Cuts at the first '?' or '#', so '/a?b#c' gives '/a'; with neither, npos keeps the whole
  // target.
  return t.substr(0, t.find_first_of("?#"));
}

std::optional<std::string> Request::query(std::string_view name) const {
  std::string_view t = target;
  auto q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = t.substr(q + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // The first pair whose name matches wins, so 'x=1&x=2' gives '1'; a bare 'x' with no '='
    // yields an empty value.
    if (pair.substr(0, eq) == name) {
      return std::string(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> Request::header(std::string_view name) const {
  auto it = headers.find(ascii_lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<Request> parse_request_head(std::string_view head) {
  // The size is checked before any parsing, so an oversize head is refused even when well-formed.
  if (head.size() > max_head_bytes) return std::nullopt;
  Request r;
  bool first = true;
  while (!head.empty()) {
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
    if (first) {
      first = false;
      auto sp1 = line.find(' ');
      auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      // The request line must be method, target and 'HTTP/1.1' split by single spaces; 'GET /a b
      // HTTP/1.1' leaves 'b HTTP/1.1' after the second space and fails.
      if (sp2 == std::string_view::npos || line.substr(sp2 + 1) != "HTTP/1.1") return std::nullopt;
      r.method = std::string(line.substr(0, sp1));
      r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      // Only targets starting with '/' are accepted, so absolute URLs and '*' are refused.
      if (r.method.empty() || r.target.empty() || r.target.front() != '/') return std::nullopt;
      for (char c : r.method) {
        if (!is_token_char(c)) return std::nullopt;
      }
      for (char c : r.target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
      }
      continue;
    }
    if (line.empty()) break;
    auto colon = line.find(':');
    // A line without a colon or with an empty name refuses the whole head.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!is_token_char(c)) return std::nullopt;
    }
    std::string_view value = trim_ows(line.substr(colon + 1));
    for (char c : value) {
      // Tabs and bytes of 0x80 and above are allowed; any other control byte, a stray CR included,
      // fails.
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    }
    std::string key = ascii_lower(name);
    auto [it, inserted] = r.headers.try_emplace(key, value);
    // Repeats are joined in arrival order: 'Accept: a' then 'Accept: b' gives 'a, b'.
    if (!inserted) (it->second += ", ") += value;
  }
  if (first) return std::nullopt;
  return r;
}

bool header_has_token(std::string_view value, std::string_view token) {
  const std::string want = ascii_lower(token);
  while (!value.empty()) {
    auto comma = value.find(',');
    // Each element is trimmed and compared case-insensitively, so 'keep-alive, Upgrade' holds
    // 'upgrade'.
    if (ascii_lower(trim_ows(value.substr(0, comma))) == want) return true;
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
  }
  return false;
}

std::string response(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body) {
  std::string out = "HTTP/1.1 " + to_text(status) + " ";
  out += reason;
  out += "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // Content-Length always comes from the body's byte count.
  out += "Content-Length: " + to_text(static_cast<unsigned long long>(body.size())) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace vexlo::http
