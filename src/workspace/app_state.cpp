/*
 * Keeps the registry of open projects, keyed by the project_key of each canonical root, behind one
 * mutex. register_project builds the record before taking the lock, then stores it and makes it
 * current. The lookups copy a record out under the lock, and the pair helpers are built on
 * session_project_dir, so they share its refusal message.
 */
#include "workspace/app_state.h"

#include "base/hash.h"

namespace vexlo {
namespace fs = std::filesystem;

std::string project_key(const fs::path& canonical_root) { return "p" + hex64(fnv1a_64(canonical_root.native())); }

AppState::AppState(std::vector<fs::path> protected_dirs) : protected_dirs_(std::move(protected_dirs)) {}

OpenProject make_open_project(const fs::path& canonical_root, std::vector<fs::path> protected_dirs) {
  // When folder_identity yields nothing, value_or gives a default-constructed FileIdentity.
  return OpenProject{project_key(canonical_root), canonical_root, std::move(protected_dirs),
                     platform::folder_identity(canonical_root).value_or(platform::FileIdentity{})};
}

OpenProject AppState::register_project(const fs::path& canonical_root) {
  OpenProject project = make_open_project(canonical_root, protected_dirs_);
  std::lock_guard guard(projects_mutex_);
  // The key depends only on the path, so registering the same root again replaces the record with
  // one holding the identity the folder has now.
  projects_[project.key] = project;
  current_ = project.key;
  return project;
}

std::expected<OpenProject, std::string> AppState::session_project_dir(std::string_view key) const {
  std::lock_guard guard(projects_mutex_);
  const auto it = projects_.find(key);
  if (it == projects_.end()) return std::unexpected(std::string(project_not_open_message));
  return it->second;
}

std::expected<OpenProject, std::string> AppState::current_project() const {
  std::lock_guard guard(projects_mutex_);
  // When no project is current, the lookup counts as not found and gives the no-project message.
  const auto it = current_ ? projects_.find(*current_) : projects_.end();
  if (it == projects_.end()) return std::unexpected(std::string(no_project_message));
  return it->second;
}

std::expected<std::pair<std::string, fs::path>, std::string> AppState::project_key_and_root(
    std::string_view key) const {
  auto project = session_project_dir(key);
  if (!project) return std::unexpected(project.error());
  return std::pair{project->key, project->root};
}

std::expected<std::optional<std::pair<std::string, fs::path>>, std::string> AppState::optional_project_root(
    const std::optional<std::string>& key) const {
  // An absent key counts as success with no value, not as an error.
  if (!key) return std::nullopt;
  auto found = project_key_and_root(*key);
  if (!found) return std::unexpected(found.error());
  return std::optional(std::move(*found));
}

}  // namespace vexlo
