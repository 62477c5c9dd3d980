/*
 * Turns each page message into exactly one reply. handle_wire_text parses the text with a depth
 * limit. When that fails, find_message_id recovers the id by walking only the top-level members
 * with skip_string and skip_value. handle_wire_message then checks the shape, the permission list,
 * host commands and finally the router, in that order.
 */
#include "app/wire.h"

#include "app/command_table.h"
#include "base/text.h"
#include "command/router.h"
#include "config/app_config.h"
#include "platform/host.h"

namespace vexlo {

namespace {
constexpr std::string_view shape_error = "invalid message: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}";

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

// The end of the string that starts at `i` (just past its closing quote);
// npos when it does not end.
std::size_t skip_string(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    // A backslash skips the next character, so an escaped quote does not end the string.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value that starts at `i`: a string, an array or object
// (brackets counted, not checked), or a bare token up to ',' or '}'.
std::size_t skip_value(std::string_view text, std::size_t i) {
  if (i >= text.size()) return std::string_view::npos;
  if (text[i] == '"') return skip_string(text, i);
  // A bare token ends before the next ',' or '}', so in {"id":7} the value runs from 7 up to the
  // closing brace.
  if (text[i] != '[' && text[i] != '{') {
    while (i < text.size() && text[i] != ',' && text[i] != '}') ++i;
    return i;
  }
  // Brackets of both kinds count against one depth: in [1,{"b":2}] the depth goes 1, 2, 1, 0 and
  // the end is just past ']'. Strings are skipped, so brackets inside them are not counted.
  std::size_t depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if ((c == ']' || c == '}') && --depth == 0) return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<json> find_message_id(std::string_view text) {
  std::size_t i = skip_blanks(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    i = skip_blanks(text, i);
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    const std::size_t key_end = skip_string(text, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    // The key is parsed rather than compared as raw text, so an escaped spelling of id still
    // matches.
    const auto key = parse_json(text.substr(i, key_end - i));
    i = skip_blanks(text, key_end);
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    i = skip_blanks(text, i + 1);
    const std::size_t value_end = skip_value(text, i);
    if (value_end == std::string_view::npos) return std::nullopt;
    // Only the first member named id counts, and it must be an integer. Nothing after it is looked
    // at, so a broken tail still yields the id.
    if (key && *key == "id") {
      auto id = parse_json(text.substr(i, value_end - i));
      if (id && id->is_number_integer()) return id;
      return std::nullopt;
    }
    i = skip_blanks(text, value_end);
    if (i >= text.size() || text[i] != ',') return std::nullopt;
    ++i;
  }
}

void handle_wire_text(std::string_view text, Managed& managed, platform::Host& host) {
  auto message = parse_json(text, wire_max_depth);
  if (!message) {
    // The reply goes out under a null id when none can be recovered.
    host.reply(find_message_id(text).value_or(nullptr), false, "invalid message: not a JSON text");
    return;
  }
  handle_wire_message(std::move(*message), managed, host);
}

void handle_wire_message(json message, Managed& managed, platform::Host& host) {
  json id = nullptr;
  if (message.is_object()) {
    if (auto it = message.find("id"); it != message.end() && it->is_number_integer()) id = *it;
  }
  // A non-integer id counts as missing, and the reply then goes out under a null id.
  if (!message.is_object() || id.is_null()) {
    host.reply(id, false, std::string(shape_error));
    return;
  }
  const auto cmd = message.find("cmd");
  auto args = message.find("args");
  const bool args_ok = args == message.end() || args->is_object();
  if (cmd == message.end() || !cmd->is_string() || !args_ok) {
    host.reply(id, false, std::string(shape_error));
    return;
  }
  std::string name = cmd->get<std::string>();
  // The permission list is checked before host commands, so it covers them as well as routed ones.
  if (!config::is_permitted(name)) {
    host.reply(id, false, fill("Command {} not allowed by ACL", {name}));
    return;
  }
  json arguments = args == message.end() ? json::object() : std::move(*args);
  if (auto answer = host.host_command(name, arguments)) {
    host.reply(id, answer->first, std::move(answer->second));
    return;
  }
  // A false result from dispatch_command is answered as an unknown command.
  if (!dispatch_command(Call{id, name, std::move(arguments)}, command_table(), managed, host)) {
    host.reply(id, false, fill("Command {} not found", {name}));
  }
}

}  // namespace vexlo
