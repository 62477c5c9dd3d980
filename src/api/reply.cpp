/*
 * Builds the JSON answers that service commands return, and reads reply bodies. decode_reply_text
 * picks a charset from a byte-order mark, else from the content-type's charset parameter, and
 * converts through ICU into UTF-8. reply_body_json parses that text unless the body broke off. The
 * request helpers append the bearer-token and JSON content-type headers.
 */
#include "api/reply.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {

json api_response(unsigned status, json body) { return json{{"status", status}, {"body", std::move(body)}}; }

json error_body(std::string_view code) { return json{{"error", {{"code", code}}}}; }

json path_not_allowed() { return api_response(400, error_body(path_not_allowed_code)); }
json unauthorized() { return api_response(401, error_body(unauthorized_code)); }
json request_too_large() { return api_response(413, error_body(request_too_large_code)); }

std::string_view failure_code(NetFailure failure) { return failure == NetFailure::timeout ? "timeout" : "offline"; }

json network_error_json(NetFailure failure) { return api_response(0, error_body(failure_code(failure))); }

json parse_reply_json(std::string_view text) {
  auto value = parse_json(text);
  // A text that does not parse becomes JSON null, so callers cannot tell an empty or malformed
  // body from a literal null.
  return value ? std::move(*value) : json(nullptr);
}

namespace {

// The charset parameter of a content-type value, lower-cased; empty when
// there is none.
std::string charset_of(std::string_view content_type) {
  // Lower-casing the whole value first makes both the parameter name and its value
  // case-insensitive: "Charset=UTF-8" yields "utf-8".
  std::string lower;
  for (char c : content_type) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  std::size_t pos = 0;
  while ((pos = lower.find("charset", pos)) != std::string::npos) {
    std::size_t i = pos + 7;
    // The word only counts when it begins a parameter, after ';', a space or a tab; at position 0
    // or inside a longer word such as "xcharset" it is skipped.
    const bool at_parameter =
        pos > 0 && (lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t');
    pos = i;
    if (!at_parameter) continue;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    std::string value;
    if (i < lower.size() && lower[i] == '"') {
      ++i;
      while (i < lower.size() && lower[i] != '"') value.push_back(lower[i++]);
    } else {
      while (i < lower.size() && lower[i] != ';' && lower[i] != ' ' && lower[i] != '\t') value.push_back(lower[i++]);
    }
    // The first match wins, even with an empty value; example: "text/html; charset =
    // \"iso-8859-9\"" gives "iso-8859-9", quotes removed.
    return value;
  }
  return {};
}

// Converts with an ICU converter; nullopt when the charset is unknown.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  std::unique_ptr<UConverter, void (*)(UConverter*)> guard(converter, ucnv_close);
  // The buffer holds two UTF-16 units per input byte plus 16; if ICU needs more it reports a
  // failure status and the result is nullopt.
  std::vector<UChar> units(bytes.size() * 2 + 16);
  const int32_t count = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair takes four for two units), so
  // count * 3 + 4 always fits; unpaired surrogates become U+FFFD.
  std::string out(static_cast<std::size_t>(count) * 3 + 4, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), count, 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string decode_reply_text(std::string_view bytes, std::string_view content_type) {
  // A byte-order mark overrides any charset the header names and is stripped before decoding.
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8_lossy(bytes.substr(3));
  // Unlike the charset path below, a UTF-16 body that fails to convert yields empty text rather
  // than a lossy UTF-8 reading.
  if (bytes.starts_with("\xFE\xFF")) return convert_to_utf8(bytes.substr(2), "UTF-16BE").value_or("");
  if (bytes.starts_with("\xFF\xFE")) return convert_to_utf8(bytes.substr(2), "UTF-16LE").value_or("");
  const std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return decode_utf8_lossy(bytes);
  if (auto text = convert_to_utf8(bytes, charset)) return std::move(*text);
  return decode_utf8_lossy(bytes);
}

json reply_body_json(const HttpReply& reply) {
  if (reply.body_failed) return nullptr;
  return parse_reply_json(decode_reply_text(reply.body, reply.content_type));
}

void add_token(HttpRequest& request, std::string_view token) {
  request.headers.push_back("authorization: Bearer " + std::string(token));
}

void add_json_body(HttpRequest& request, std::string text) {
  request.headers.emplace_back("content-type: application/json");
  request.body = std::move(text);
}

}  // namespace vexlo
