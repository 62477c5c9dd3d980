#pragma once
// One message text from a server, read as far as it can be: bytes that are
// not UTF-8 become U+FFFD, arrays and objects nested too deep to keep are
// left out of the value in place (marked), and a text that still cannot be
// read gives what is needed to fail the one call it answered at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "mcp/transport/transport.h"

namespace vexlo {

// What the reading made of a message text.
struct ReadMessage {
  // The value, each array or object that starts at the nesting limit
  // replaced by the cut mark. Empty when the text cannot be read.
  std::optional<json> value;
  // When the text cannot be read: why, and the "id" of the answer it was
  // (an object whose "id" came before the fault and which had shown no
  // "method" by then), if there was one.
  std::string error;
  std::optional<json> answer_id;
};
ReadMessage read_message(std::string_view text);

// The value that stands for a part left out for its nesting; no JSON text
// reads as it.
json cut_mark();
// Whether `value` holds the cut mark anywhere.
bool holds_cut(const json& value);

// The cause a part left out for its nesting is told by.
inline constexpr std::string_view nested_too_deep_text = "arrays and objects nested 128 levels deep or more";

// JSON-RPC's code for an answer that does not parse.
inline constexpr std::int64_t parse_error_code = -32700;

// The error answer that fails the request `id` because its answer could not
// be read.
json unreadable_answer(const json& id, std::string_view cause);

// Hands each message of a read text to `inbound`: each element of an array
// apart (an empty array holds none), any other value itself. A message that
// holds a part left out goes only when it is an answer (whose request then
// learns of the part). `ignored` is called once when anything was left: a
// text that cannot be read, whose answer, when it names one, fails at once.
void deliver_read_message(ReadMessage read, const InboundHandler& inbound, const std::function<void()>& ignored);

}  // namespace vexlo
