#pragma once
// The wire format between page and host, the same for every host:
//   page -> native  {"id":N,"cmd":"name","args":{...}}
//   native -> page  {"kind":"reply","id":N,"ok":true|false,"value":...}
//                   {"kind":"channel","channel":N,"message":...}
//                   {"kind":"event","event":"name","payload":...}
#include <string_view>

#include "app/managed.h"
#include "base/json.h"

namespace vexlo {
namespace platform {
class Host;
}

// Handles one page -> native message: checks its shape and the permission
// list, answers host commands, and hands the rest to the router. Every call
// gets exactly one reply. Runs on the event-loop thread.
void handle_wire_text(std::string_view text, Managed& managed, platform::Host& host);
void handle_wire_message(json message, Managed& managed, platform::Host& host);

}  // namespace vexlo
