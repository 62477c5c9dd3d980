#pragma once
// The application configuration built into the program.
#include <array>
#include <string_view>
#include <utility>

namespace vexlo::config {

inline constexpr std::string_view identifier = "app.vexlo.desktop";
// The identifier of the shipped configuration, with which the tray's tooltip
// and the updater compare the running one.
inline constexpr std::string_view release_identifier = "app.vexlo.desktop";
inline constexpr std::string_view product_name = "Vexlo";
inline constexpr std::string_view version = "0.4.0";
inline constexpr std::string_view user_agent = "VexloDesktop/0.4.0 (Linux)";
// The maker's service; the origin used when neither the environment nor
// server.json names another.
inline constexpr std::string_view default_origin = "https://api.vexlo.app";
inline constexpr std::string_view deep_link_scheme = "vexlo";
// The program users start (the launcher), and the app it starts from the
// same folder when no instance runs (the build's targets of the same names).
inline constexpr std::string_view launcher_program = "vexlo";
inline constexpr std::string_view app_program = "vexlo-app";

// The updater: the release manifest's path at the default origin, and the
// minisign public key that signs releases (the base64 of its key file). This
// key is a stand-in whose secret key was not kept: nothing verifies against
// it until the release key takes its place.
inline constexpr std::string_view update_manifest_path = "/downloads/latest.json";
inline constexpr std::string_view update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0NEN0I1NTk3QzI4NDc2RApSV1J0UnloOFdiWFh6SklRZlVVdWlP"
    "RkpYeW91clZFdFRGdWhsZE42OVgwWGFhblFHcUZMTGJJRAo=";
// The platform key of this build in a release manifest's "platforms".
inline constexpr std::string_view update_platform = "linux-x86_64";

// Window "main".
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_window_title = "Vexlo";
inline constexpr int main_window_width = 1280;
inline constexpr int main_window_height = 820;
inline constexpr int main_window_min_width = 960;
inline constexpr int main_window_min_height = 640;
inline constexpr unsigned main_window_background = 0x1f1e1cff;  // RGBA
inline constexpr std::string_view window_state_file = ".window-state.json";

// Served with the page; the script hashes of the built page are added to
// script-src, never to style-src.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'; worker-src 'none'; media-src 'none'";

// The page's own URI scheme and the origin it is served from in window
// "main" (not the deep-link scheme).
inline constexpr std::string_view asset_scheme = "vexlo-app";
inline constexpr std::string_view asset_origin = "vexlo-app://localhost";

// Sent with every file of the page, besides the security policy.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> asset_headers = {{
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
}};

// Every command the page in window "main" may call: the router's 75 (the 71,
// sessions_restore and the three that put a stored file aside:
// document_set_aside, mcp_store_set_aside, shell_settings_set_aside) and the
// host's own ten.
extern const std::array<std::string_view, 87> permitted_commands;

// True when `name` is on the permission list (exact, case-sensitive).
bool is_permitted(std::string_view name);

}  // namespace vexlo::config
