#pragma once
// Opening a web address with the user's default handler for its scheme
// (the default browser for http and https).
#include <expected>
#include <string>

namespace vexlo::platform {

// Hands `uri` to the default handler as one argument; nothing goes through
// a shell. The handler runs under a keeper of its own, which takes in what
// it leaves running. The error is the system's message.
std::expected<void, std::string> open_default_uri(const std::string& uri);

}  // namespace vexlo::platform
