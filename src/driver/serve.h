#pragma once
// vexlo-driver --serve: the test bridge for browser tests. Serves the
// embedded page over HTTP on 127.0.0.1 (an ephemeral port) and carries the
// wire format over a WebSocket to the real router. Its first line on
// standard output is "listening http://127.0.0.1:PORT/?token=TOKEN". The
// WebSocket is accepted only from the bridge's own origin with the per-run
// token; only here does the page's connect-src name ws://127.0.0.1:PORT.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "command/managed.h"

namespace vexlo {

struct AssetSet;

// A fresh per-run token: 32 random bytes, base64url without padding.
std::string new_bridge_token();

// Compares two texts in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// Serves until the process ends. `managed` lives as long as the process.
[[noreturn]] void run_serve(std::shared_ptr<Managed> managed, const AssetSet& assets);

}  // namespace vexlo
