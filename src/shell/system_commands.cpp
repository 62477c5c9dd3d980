/*
 * Implements the four synchronous page commands for links, the environment and the window, and the
 * two plain functions they share with other callers. Each window command reads window "main" from
 * the shell state on every call. While that window is absent, it answers no_window_message.
 */
#include "shell/system_commands.h"

#include "api/url.h"
#include "command/managed.h"
#include "config/app_config.h"
#include "shell/shell_state.h"
#include "store/data_folder.h"

namespace vexlo {

namespace {

#if defined(__x86_64__)
// Fixed at build time; a build for any other architecture stops with an error.
constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_arch = "aarch64";
#else
#error "unknown architecture"
#endif

CommandResult open_external(Invocation& in) {
  VX_ARG(url, std::string, "url");
  auto link = external_link(url);
  if (!link) return std::unexpected(json(link.error()));
  const auto& open_uri = in.managed.st->desktop().open_uri;
  // DesktopServices can be built without an opener, as fakes may be, so an empty function is
  // answered with a message rather than called.
  if (!open_uri) return std::unexpected(json("no program opens web links here"));
  return to_result(open_uri(*link));
}

CommandResult env_info_command(Invocation& in) { return in_given_order(env_info(in.managed.data->path())); }

CommandResult set_native_theme(Invocation& in) {
  VX_ARG(theme, std::string, "theme");
  platform::MainWindow* window = in.managed.st->window().window;
  if (window == nullptr) return std::unexpected(json(no_window_message));
  // Any text other than "dark" or "light", an empty one included, chooses the system theme.
  const auto choice = theme == "dark"    ? platform::WindowTheme::dark
                      : theme == "light" ? platform::WindowTheme::light
                                         : platform::WindowTheme::system;
  return to_result(window->set_theme(choice));
}

CommandResult window_drag(Invocation& in) {
  platform::MainWindow* window = in.managed.st->window().window;
  if (window == nullptr) return std::unexpected(json(no_window_message));
  return to_result(window->begin_drag());
}

}  // namespace

std::expected<std::string, std::string> external_link(std::string_view url) {
  auto parsed = url::parse_url(url);
  if (!parsed) return std::unexpected(std::string(invalid_link_message));
  if (parsed->scheme != "https" && parsed->scheme != "http")
    return std::unexpected(std::string(web_links_only_message));
  return parsed->href();
}

ordered_json env_info(const std::filesystem::path& data_dir) {
  // ordered_json keeps keys in insertion order, which is the order EnvInfo lists them in.
  ordered_json info = ordered_json::object();
  info["os"] = "Linux";
  info["arch"] = build_arch;
  info["shell"] = "bash (bash --noprofile --norc -c)";
  info["appVersion"] = config::version;
  info["appId"] = config::identifier;
  info["dataDir"] = data_dir.string();
  return info;
}

std::vector<CommandSpec> system_commands() {
  return {
      {"open_external", CommandKind::sync, open_external},
      {"env_info", CommandKind::sync, env_info_command},
      {"set_native_theme", CommandKind::sync, set_native_theme},
      {"window_drag", CommandKind::sync, window_drag},
  };
}

}  // namespace vexlo
