/*
 * Reads a positive factor from the environment once, capped at max_slow_peer_factor, with 1 for
 * unset or malformed text.
 */
#include "platform/slow_peers.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexlo::platform {

int slow_peer_factor_of(const char* text) {
  if (text == nullptr) return 1;
  const char* end = text + std::strlen(text);
  int factor = 0;
  const auto [stop, error] = std::from_chars(text, end, factor);
  // All digits but too big for int, e.g. "99999999999", gives the maximum rather than 1.
  if (error == std::errc::result_out_of_range && stop == end && *text != '-') return max_slow_peer_factor;
  if (error != std::errc() || stop != end || factor < 1) return 1;
  return std::min(factor, max_slow_peer_factor);
}

int slow_peer_factor() {
  // The variable is read on the first call only; later changes are not seen.
  static const int factor = slow_peer_factor_of(std::getenv(std::string(slow_peers_variable).c_str()));
  return factor;
}

}  // namespace vexlo::platform
