#pragma once
// Host parsing of the WHATWG URL standard: domains (IDNA to ASCII), IPv4
// numbers in every form the standard accepts, bracketed IPv6 addresses, and
// opaque hosts of other schemes. Each answers the serialised host or nullopt
// when the text is not a valid host.
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::url {

// The host of an http(s), ws(s) or ftp URL (not empty).
std::optional<std::string> parse_special_host(std::string_view text);
// The host of a URL of any other scheme ("[...]" or an opaque text).
std::optional<std::string> parse_opaque_host(std::string_view text);

}  // namespace vexlo::url
