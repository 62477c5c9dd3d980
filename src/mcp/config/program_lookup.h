#pragma once
// What a stdio server is started with: its program found on disk, the part
// of this program's environment it inherits, and the display form of a path.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The program a command names. An absolute command ("/…") must be a regular
// file; a command holding "/" or "\" is joined to `base` (none: refused with
// "relative_command", as are ".." components); a bare name is searched in
// the absolute folders of `path_env` (":"-separated) and must be a regular,
// executable file. Not found: "program_not_found: " + the trimmed command.
std::expected<std::filesystem::path, std::string> resolve_program(std::string_view command,
                                                                  const std::optional<std::filesystem::path>& base,
                                                                  const std::optional<std::string>& path_env);

// Whether a variable of this program's environment reaches every stdio
// server: PATH, HOME, USER, LOGNAME, SHELL, LANG, LANGUAGE, LC_*, TZ, TMPDIR,
// XDG_RUNTIME_DIR and the XDG folder variables, the proxy variables in both
// letter cases, and the display and session-bus variables.
bool is_inherited_variable(std::string_view name);

// The inherited variables of `environment` (in its order) except those named
// by `own` (names compared byte for byte: "path" leaves PATH alone), then
// `own` in its order.
EnvPairs server_environment(const EnvPairs& environment, const EnvPairs& own);

// A path as display text (not valid UTF-8 parts become U+FFFD).
std::string simplify_path(const std::filesystem::path& path);

}  // namespace vexlo
