#pragma once
// The wire format between page and host, the same for every host:
//   page -> native  {"id":N,"cmd":"name","args":{...}}
//   native -> page  {"kind":"reply","id":N,"ok":true|false,"value":...}
//                   {"kind":"channel","channel":N,"message":...}
//                   {"kind":"event","event":"name","payload":...}
#include <optional>
#include <string_view>

#include "base/json.h"
#include "command/managed.h"

namespace vexlo {
namespace platform {
class Host;
}

// The deepest nesting of a message: each argument's value may nest as deep as
// a stored document (below max_json_depth), inside the message and its args.
constexpr int wire_max_depth = max_json_depth + 2;

// Handles one page -> native message: checks its shape and the permission
// list, answers host commands, and hands the rest to the router. Every call
// gets exactly one reply; a text that does not parse is answered under its
// id when the id can still be read from it. Runs on the event-loop thread.
void handle_wire_text(std::string_view text, Managed& managed, platform::Host& host);
void handle_wire_message(json message, Managed& managed, platform::Host& host);

// The integer member "id" of the object `text`, read without parsing the
// rest (which may be broken, too deep or not UTF-8); nullopt when none.
std::optional<json> find_message_id(std::string_view text);

}  // namespace vexlo
