#pragma once
// The `vexlo` link scheme with the desktop: a hidden desktop entry that
// starts the program users start (the launcher) with the link as one
// argument, made the user's default handler of x-scheme-handler/vexlo. Done
// at each start; nothing is written when it is already so.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo {

// The entry's text for `program`; refused for a path that an Exec line
// cannot carry (not UTF-8, control characters).
std::expected<std::string, std::string> link_handler_entry(const std::filesystem::path& program);

// Writes `text` to `path` whole (temporary file, then rename) unless the file
// already holds exactly it. True when it wrote.
std::expected<bool, std::string> write_if_changed(const std::filesystem::path& path, std::string_view text);

// The entry in <data home>/applications/ named after the identifier, then
// the default handler.
std::expected<void, std::string> register_link_scheme();

}  // namespace vexlo
