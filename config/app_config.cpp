/*
 * Holds the fixed list of command names the page in window "main" may call and answers whether a
 * given name is on it. The list is a plain std::array of string views in two groups, the router's
 * commands and then the host's own, and is_permitted is the single lookup over it. The size in
 * this definition must match the extern declaration in the header, and a list longer than that
 * size does not compile.
 */
#include "config/app_config.h"

#include <algorithm>

namespace vexlo::config {

// A paragraph of names in order, not one a line.
// clang-format off
const std::array<std::string_view, 87> permitted_commands = {
    // The router's commands, in alphabetical order.
    "allowlist_read", "allowlist_write", "api_abort", "api_call", "api_json", "api_stream", "auth_has_token",
    "auth_login", "auth_logout", "checkpoint_restore", "deeplink_dev_inject", "deeplink_shown", "deeplink_take", "document_set_aside",
    "env_info", "file_open_text", "file_save_text", "local_doc_read", "local_doc_write", "mcp_allow_list",
    "mcp_allow_remove", "mcp_call", "mcp_cancel", "mcp_ensure", "mcp_log", "mcp_overview", "mcp_prepare",
    "mcp_project_review", "mcp_restart", "mcp_secret_set", "mcp_set_enabled", "mcp_set_tool_enabled", "mcp_stop",
    "mcp_store_set_aside", "mcp_tools", "mcp_tools_accept", "mcp_user_remove", "mcp_user_save", "open_external", "project_files",
    "project_instructions", "project_open", "project_pick", "project_refresh", "server_get", "server_set",
    "session_delete", "session_load", "session_rename", "session_save", "sessions_list", "sessions_purge",
    "sessions_restore", "sessions_search", "set_native_theme", "settings_read", "settings_write", "shell_notify",
    "shell_quit", "shell_set_lang", "shell_settings_get", "shell_settings_set", "shell_settings_set_aside",
    "tool_edit_file", "tool_glob", "tool_grep", "tool_kill_command", "tool_list_dir", "tool_preview_edit",
    "tool_preview_write", "tool_read_file", "tool_run_command", "tool_write_file", "update_cancel", "update_check",
    "update_install", "window_drag",
    // The host's own commands.
    "host_event_listen", "host_event_unlisten", "host_webview_set_background_color", "host_window_close",
    "host_window_is_maximized", "host_window_minimize", "host_window_set_background_color", "host_window_set_focus",
    "host_window_show", "host_window_toggle_maximize",
};
// clang-format on

bool is_permitted(std::string_view name) {
  // A linear scan that compares whole names byte for byte, so a name that differs only in case,
  // such as "API_CALL", is refused.
  return std::find(permitted_commands.begin(), permitted_commands.end(), name) != permitted_commands.end();
}

}  // namespace vexlo::config
