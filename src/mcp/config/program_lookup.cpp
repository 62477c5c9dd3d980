/*
 * Turns a stdio server's command into a program path and builds the environment the server starts
 * with. resolve_program picks one of three lookups by the command's shape and turns file-system
 * errors into a plain not-found. server_environment filters the app's variables through
 * is_inherited_variable and lets the server's own entries override them.
 */
#include "mcp/config/program_lookup.h"

#include <array>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {
namespace fs = std::filesystem;
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool regular_file(const fs::path& path) {
  // The error_code overloads turn a missing or unreadable path into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool executable_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  // Any one of the owner, group or other execute bits is enough.
  constexpr auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & exec) != fs::perms::none;
}

// Passed on exactly as named (the proxy variables in both letter cases).
constexpr std::array<std::string_view, 30> inherited_names{
    "PATH",           "HOME",
    "USER",           "LOGNAME",
    "SHELL",          "LANG",
    "LANGUAGE",       "TZ",
    "TMPDIR",         "XDG_RUNTIME_DIR",
    "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME", "XDG_STATE_HOME",
    "XDG_DATA_DIRS",  "XDG_CONFIG_DIRS",
    "DISPLAY",        "WAYLAND_DISPLAY",
    "XAUTHORITY",     "DBUS_SESSION_BUS_ADDRESS",
    "http_proxy",     "HTTP_PROXY",
    "https_proxy",    "HTTPS_PROXY",
    "ftp_proxy",      "FTP_PROXY",
    "no_proxy",       "NO_PROXY",
    "all_proxy",      "ALL_PROXY",
};

}  // namespace

std::expected<fs::path, std::string> resolve_program(std::string_view command, const std::optional<fs::path>& base,
                                                     const std::optional<std::string>& path_env) {
  const std::string_view trimmed = trim_white_space(command);
  const auto not_found = [&] { return std::unexpected("program_not_found: " + std::string(trimmed)); };

  // An absolute command only has to be a regular file; the execute-bit test applies to the PATH
  // search alone.
  if (trimmed.starts_with('/')) {
    if (regular_file(fs::path(trimmed))) return fs::path(trimmed);
    return not_found();
  }

  if (trimmed.find_first_of("/\\") != std::string_view::npos) {
    // A leading "/" was handled above, so a leading separator here can only be "\"; it is refused,
    // as is any relative command when there is no base.
    if (!base || is_separator(trimmed.front())) return std::unexpected("relative_command");
    fs::path joined = *base;
    std::size_t start = 0;
    // Splits on both separators and drops empty and "." parts, so with base /proj the command
    // "bin//./tool" becomes /proj/bin/tool. The <= lets the part after the last separator be read.
    while (start <= trimmed.size()) {
      auto end = trimmed.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = trimmed.size();
      const std::string_view part = trimmed.substr(start, end - start);
      if (part == "..") return std::unexpected("relative_command");
      if (!part.empty() && part != ".") joined /= std::string(part);
      start = end + 1;
    }
    if (regular_file(joined)) return joined;
    return not_found();
  }

  if (path_env) {
    const std::string_view list = *path_env;
    std::size_t start = 0;
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string_view::npos) end = list.size();
      const std::string_view folder = list.substr(start, end - start);
      start = end + 1;
      // With PATH "a::/usr/bin", "a" and the empty entry are skipped and only /usr/bin/<name> is
      // tried; the first executable match wins.
      if (!folder.starts_with('/')) continue;  // empty and relative entries
      fs::path candidate = fs::path(folder) / std::string(trimmed);
      if (executable_file(candidate)) return candidate;
    }
  }
  return not_found();
}

bool is_inherited_variable(std::string_view name) {
  for (auto n : inherited_names) {
    if (name == n) return true;
  }
  return name.starts_with("LC_");
}

EnvPairs server_environment(const EnvPairs& environment, const EnvPairs& own) {
  EnvPairs out;
  for (const auto& [name, value] : environment) {
    if (!is_inherited_variable(name)) continue;
    bool replaced = false;
    // With HOME=/h, PATH=/x and SECRET=s in the environment and own PATH=/z, the result is HOME=/h
    // then PATH=/z; SECRET is not inherited.
    for (const auto& entry : own) replaced = replaced || entry.first == name;
    if (!replaced) out.emplace_back(name, value);
  }
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

std::string simplify_path(const fs::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace vexlo
