#pragma once
// JSON text in and out. Every JSON text from outside the program (page,
// service, MCP peer, data folder) is parsed here, with a nesting limit.
#include <concepts>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

using json = nlohmann::json;
// Members in the order they were added: only for the answers whose members
// the page reads in a documented order (never parsed into, never stored).
using ordered_json = nlohmann::ordered_json;

// Arrays and objects nested this deep or deeper are refused.
constexpr int max_json_depth = 128;

// Parses one JSON value with white space around it allowed. Fails on invalid
// UTF-8, a byte-order mark, a NUL byte, trailing text and nesting of
// `max_depth` or more.
// An escaped surrogate without its other half ("\ud83d", as JavaScript
// writes half of a cut emoji) reads as U+FFFD.
std::optional<json> parse_json(std::string_view text, int max_depth = max_json_depth);

// The same, failing with the reader's message (with line and column where
// the text breaks the grammar, or where a number past the range of a double
// starts); it never throws.
std::expected<json, std::string> parse_json_or_error(std::string_view text, int max_depth = max_json_depth);

// Compact text: no white space, members in byte order, non-ASCII as UTF-8.
// An answer made by in_given_order is written as its own text.
std::string dump_json(const json& value);
// The same for a value whose members keep the order they were added in (a
// template, so that dump_json({...}) still means a json value).
std::string dump_ordered_json(const ordered_json& value);
template <std::same_as<ordered_json> T>
std::string dump_json(const T& value) {
  return dump_ordered_json(value);
}

// An answer whose members must reach the page in the order they were added,
// not sorted. It travels through the router and the hosts as an ordinary
// value holding its compact text (in a form no parsed JSON text can take,
// so nothing from outside can pass for one), and the wire writer puts that
// text in place as it is.
json in_given_order(const ordered_json& value);
// The text of an answer made by in_given_order; nullopt for any other value.
std::optional<std::string_view> given_order_text(const json& value);

// The text of one wire message: compact, members in byte order; a member
// holding an answer made by in_given_order is written in that answer's order.
std::string dump_message(const json& message);

}  // namespace vexlo
