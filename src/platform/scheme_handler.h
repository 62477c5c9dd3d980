#pragma once
// The user's default application for a content type, through GIO (which
// keeps the other entries of the user's mimeapps.list).
#include <expected>
#include <string>
#include <string_view>

namespace vexlo::platform {

// The desktop id of the default application for `content_type`; empty for
// none.
std::string default_handler_id(std::string_view content_type);

// Makes the installed desktop entry `desktop_id` the default for
// `content_type`, unless it already is.
std::expected<void, std::string> make_default_handler(std::string_view desktop_id, std::string_view content_type);

}  // namespace vexlo::platform
