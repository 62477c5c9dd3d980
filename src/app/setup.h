#pragma once
// Set-up: the data folder, the protected folders and the managed objects.
// The app and vexlo-driver run the same set-up, with or without a window.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/managed.h"
#include "shell/shell_state.h"

namespace vexlo {

class UpdateState;
namespace platform {
class CredentialStore;
class DataFolderLock;
}  // namespace platform

struct SetupOptions {
  // The process's arguments, the program path included.
  std::vector<std::string> args;
  // The credential store; the system's Secret Service when null.
  std::shared_ptr<platform::CredentialStore> credentials = nullptr;
  // Created by start-up before set-up; set-up makes one when it is null.
  std::shared_ptr<UpdateState> update = nullptr;
  // The desktop the shell works with; this system's when unset (tests pass
  // fakes).
  std::optional<DesktopServices> desktop = std::nullopt;
  // The data folder's lock this program holds (or takes at its first
  // write): every write of the data folder asks it first. None (tests that
  // share a folder): writes ask nothing.
  std::shared_ptr<platform::DataFolderLock> data_folder = nullptr;
};

// The data folder: the user data folder joined with the identifier.
std::expected<std::filesystem::path, std::string> resolve_data_dir();

// Data folder first, then the configuration and cache folders of the
// identifier, each once.
std::vector<std::filesystem::path> protected_folders(const std::filesystem::path& data_dir);

// The steps every host shares, in order: the data folder, the protected
// folders, the service origin, then McpManager, ShellState, ApiState and
// AppState, the stored hot key registered, and a deep link among the
// arguments queued for the page. Reads server.json, mcp.json and shell.json
// and writes nothing but the data folder itself. The window, its reveal and
// the tray are the host's.
std::expected<std::shared_ptr<Managed>, std::string> setup_app(const SetupOptions& options);

}  // namespace vexlo
