#include "workspace/project_walker.h"

namespace vexlo {

struct ProjectWalker::State {
  std::filesystem::path folder;
  bool done = false;
};

ProjectWalker::ProjectWalker(std::filesystem::path folder) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
}
ProjectWalker::~ProjectWalker() = default;
ProjectWalker::ProjectWalker(ProjectWalker&&) noexcept = default;
ProjectWalker& ProjectWalker::operator=(ProjectWalker&&) noexcept = default;

std::optional<WalkItem> ProjectWalker::next() {
  if (state_->done) return std::nullopt;
  state_->done = true;
  return WalkItem{WalkKind::folder, state_->folder, "", 0, ""};
}

void ProjectWalker::skip_folder() {}

std::vector<WalkItem> project_walker(const std::filesystem::path& folder) {
  std::vector<WalkItem> items;
  ProjectWalker walker(folder);
  while (auto item = walker.next()) items.push_back(std::move(*item));
  return items;
}

}  // namespace vexlo
