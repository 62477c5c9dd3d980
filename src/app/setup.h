#pragma once
// Set-up: the data folder, the protected folders and the managed objects.
// The app and vexlo-driver run the same set-up, with or without a window.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/managed.h"

namespace vexlo {

namespace platform {
class CredentialStore;
}

struct SetupOptions {
  // The process's arguments, the program path included.
  std::vector<std::string> args;
  // The credential store; the system's Secret Service when null.
  std::shared_ptr<platform::CredentialStore> credentials;
};

// The data folder: the user data folder joined with the identifier.
std::expected<std::filesystem::path, std::string> resolve_data_dir();

// Data folder first, then the configuration and cache folders of the
// identifier, each once.
std::vector<std::filesystem::path> protected_folders(const std::filesystem::path& data_dir);

std::expected<std::shared_ptr<Managed>, std::string> setup_app(const SetupOptions& options);

}  // namespace vexlo
