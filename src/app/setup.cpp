#include "app/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "api/api_state.h"
#include "api/service_setup.h"
#include "app/exit.h"
#include "base/os_error.h"
#include "command/runtime.h"
#include "config/app_config.h"
#include "mcp/mcp_doc.h"
#include "mcp/mcp_manager.h"
#include "platform/credentials.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/process/process_groups.h"
#include "shell/hotkey.h"
#include "shell/launch_args.h"
#include "shell/shell_settings.h"
#include "shell/shell_state.h"
#include "shell/system_desktop.h"
#include "store/data_folder.h"
#include "store/json_file.h"
#include "store/restore_journal.h"
#include "update/update_state.h"
#include "workspace/app_state.h"

namespace vexlo {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> resolve_data_dir() {
  auto base = platform::user_data_dir();
  if (!base) return std::unexpected("the user data folder cannot be resolved (neither XDG_DATA_HOME nor HOME is set)");
  return *base / config::identifier;
}

std::vector<fs::path> protected_folders(const fs::path& data_dir) {
  std::vector<fs::path> dirs{data_dir};
  auto add = [&](std::optional<fs::path> base) {
    if (!base) return;
    fs::path dir = *base / config::identifier;
    // Compared component by component.
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  };
  add(platform::user_config_dir());
  add(platform::user_data_dir());
  add(platform::user_cache_dir());
  return dirs;
}

std::expected<std::shared_ptr<Managed>, std::string> setup_app(const SetupOptions& options) {
  auto data_dir = resolve_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto made = platform::create_private_dirs(*data_dir); !made) {
    return std::unexpected("cannot create the data folder " + data_dir->string() + ": " + os_error_text(made.error()));
  }

  auto protected_dirs = protected_folders(*data_dir);

  auto managed = std::make_shared<Managed>();
  managed->runtime = std::make_shared<Runtime>();
  managed->data = std::make_shared<DataFolder>(*data_dir, std::make_shared<PathLocks>(options.data_folder));
  managed->groups = std::make_shared<platform::ProcessGroups>();
  managed->update = options.update ? options.update : std::make_shared<UpdateState>();

  // One credential store, under the application identifier, for the MCP
  // secrets and the service token.
  auto credentials = options.credentials ? options.credentials : platform::make_secret_service_store();

  // McpManager, from mcp.json. One that exists but is no document (it cannot
  // be read, does not parse or breaks a record rule) stays untouched: the
  // store shows no servers and refuses changes until a read of it succeeds
  // or the user puts it aside.
  McpManagerOptions mcp;
  mcp.secrets = credentials;
  mcp.service_name = std::string(config::identifier);
  mcp.store_path = *data_dir / "mcp.json";
  McpStoreRead stored = read_mcp_store(mcp.store_path);
  if (stored.unread) {
    std::fprintf(stderr, "vexlo: cannot read %s; MCP starts empty and tries the file again at its next use\n",
                 stored.unread->c_str());
  }
  mcp.store = std::move(stored.store);
  mcp.store_unread = std::move(stored.unread);
  mcp.store_unkept_members = stored.unkept_members;
  mcp.documents = managed->data->shared_documents();
  mcp.home = platform::user_home_dir().value_or(*data_dir);
  if (const char* path = std::getenv("PATH")) mcp.path_env = path;
  mcp.environment = platform::environment_variables();
  mcp.launcher = [groups = managed->groups](const LaunchSpec& spec, InboundHandler inbound, LogSink log,
                                            std::chrono::seconds call_timeout) {
    return launch_transport(spec, std::move(inbound), std::move(log), call_timeout, *groups);
  };
  managed->mcp = McpManager::create(std::move(mcp));

  // ShellState, from shell.json and the launch arguments.
  ShellStateOptions shell;
  shell.settings_path = *data_dir / "shell.json";
  if (auto settings = load_shell_settings(shell.settings_path)) {
    shell.settings = std::move(*settings);
  } else {
    std::fprintf(stderr, "vexlo: cannot read %s; the shell's settings are the defaults until it can be read\n",
                 settings.error().c_str());
    shell.settings = ShellSettings{};
    shell.settings_unread = std::move(settings.error());
  }
  shell.tray_id = "tray-" + std::string(config::identifier);
  shell.start_hidden = started_hidden(options.args);
  shell.documents = managed->data->shared_documents();
  shell.desktop = options.desktop ? *options.desktop : system_desktop_services();
  managed->st = std::make_shared<ShellState>(std::move(shell));
  if (auto hotkeys = managed->st->desktop().hotkeys) {
    ShellState* st = managed->st.get();  // lives as long as the hot keys it holds
    hotkeys->set_handler([st](bool pressed, std::uint32_t time) { handle_quick_ask_hotkey(*st, pressed, time); });
  }
  // The stored hot key; the outcome stays in the hot-key status.
  (void)apply_hotkey(*managed->st, managed->st->settings().hotkey);
  managed->quitting = [st = std::weak_ptr<ShellState>(managed->st)] {
    const auto held = st.lock();
    return held && held->quitting.load();
  };
  managed->exit = exit_app;

  // The service proxy: origin from VEXLO_API_URL, server.json or the default.
  auto api = make_api_state(*data_dir, credentials);
  if (!api) return std::unexpected(api.error());
  managed->api = std::move(*api);

  // Scripted answers (VEXLO_DIALOG_SCRIPT) or none; the app puts the GTK
  // dialogs in place when it has a window.
  managed->dialogs = platform::FileScriptedDialogs::from_environment();
  managed->state = std::make_shared<AppState>(std::move(protected_dirs));

  // A restore the last run of the program cut short is told to the page.
  tell_cut_restore(managed->data->documents(), *data_dir);

  // A deep link among the launch arguments waits for the page's first
  // deeplink_take; it is not sent as an event.
  if (auto link = find_deep_link(options.args)) managed->st->push_pending_link(std::move(*link));
  return managed;
}

}  // namespace vexlo
