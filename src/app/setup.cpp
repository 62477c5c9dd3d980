#include "app/setup.h"

#include <algorithm>

#include "api/api_state.h"
#include "api/service_setup.h"
#include "app/runtime.h"
#include "base/os_error.h"
#include "config/app_config.h"
#include "platform/credentials.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/process_groups.h"
#include "store/json_file.h"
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
  (void)options;
  auto data_dir = resolve_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto made = platform::create_private_dirs(*data_dir); !made) {
    return std::unexpected("cannot create the data folder " + data_dir->string() + ": " + os_error_text(made.error()));
  }

  auto managed = std::make_shared<Managed>();
  managed->runtime = std::make_shared<Runtime>();
  managed->documents = std::make_shared<PathLocks>();
  managed->groups = std::make_shared<platform::ProcessGroups>();
  // Scripted answers (VEXLO_DIALOG_SCRIPT) or none; the app puts the GTK
  // dialogs in place when it has a window.
  managed->dialogs = platform::FileScriptedDialogs::from_environment();
  // The service proxy: origin from VEXLO_API_URL, server.json or the default.
  auto credentials = options.credentials ? options.credentials : platform::make_secret_service_store();
  auto api = make_api_state(*data_dir, credentials);
  if (!api) return std::unexpected(api.error());
  managed->api = std::move(*api);
  managed->state =
      std::make_shared<AppState>(*data_dir, protected_folders(*data_dir), managed->documents, managed->groups);
  return managed;
}

}  // namespace vexlo
