#pragma once
// Room for slow peers. The time limits that guard against a peer that is
// slow (an MCP server's handshake and its reading of what is sent, another
// program holding a chat bucket, a command's tree after its shell) are
// multiplied by a whole factor read from VEXLO_SLOW_PEERS: the test suites
// set it, so that on a starved machine (two cores under busy loops, the
// sanitizers) tests that are not about those limits do not see them run
// out. Unset, empty or not a whole number, the factor is 1; it is at most
// max_slow_peer_factor, so the app is never weakened past that in use.
#include <chrono>
#include <string_view>

namespace vexlo::platform {

inline constexpr std::string_view slow_peers_variable = "VEXLO_SLOW_PEERS";
inline constexpr int max_slow_peer_factor = 10;

// The factor that `text` (the variable's value, null when unset) asks for.
int slow_peer_factor_of(const char* text);

// The process's factor, read from the environment at the first call and
// kept for the life of the process.
int slow_peer_factor();

// `limit` multiplied by the process's factor.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> for_slow_peers(std::chrono::duration<Rep, Period> limit) {
  return limit * slow_peer_factor();
}

}  // namespace vexlo::platform
