#pragma once
// JSON text in and out. Every JSON text from outside the program (page,
// service, MCP peer, data folder) is parsed here, with a nesting limit.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

using json = nlohmann::json;

// Arrays and objects nested this deep or deeper are refused.
constexpr int max_json_depth = 128;

// Parses one JSON value with white space around it allowed. Fails on invalid
// UTF-8, a byte-order mark, trailing text and nesting of `max_depth` or more.
// An escaped surrogate without its other half ("\ud83d", as JavaScript
// writes half of a cut emoji) reads as U+FFFD.
std::optional<json> parse_json(std::string_view text, int max_depth = max_json_depth);

// The same, failing with the reader's message (with line and column where
// the text breaks the grammar).
std::expected<json, std::string> parse_json_or_error(std::string_view text, int max_depth = max_json_depth);

// Compact text: no white space, members in byte order, non-ASCII as UTF-8.
std::string dump_json(const json& value);

}  // namespace vexlo
