#pragma once
// The workspace's managed object (argument key `state`).
#include <filesystem>
#include <memory>
#include <vector>

namespace vexlo {

class PathLocks;

class AppState {
 public:
  AppState(std::filesystem::path data_dir, std::vector<std::filesystem::path> protected_dirs,
           std::shared_ptr<PathLocks> documents)
      : data_dir_(std::move(data_dir)), protected_dirs_(std::move(protected_dirs)), documents_(std::move(documents)) {}

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::vector<std::filesystem::path>& protected_dirs() const { return protected_dirs_; }
  PathLocks& documents() const { return *documents_; }

 private:
  const std::filesystem::path data_dir_;
  const std::vector<std::filesystem::path> protected_dirs_;
  const std::shared_ptr<PathLocks> documents_;
};

}  // namespace vexlo
