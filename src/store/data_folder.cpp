/*
 * Counts the restores under way under a mutex. Each token from restore_begins decrements the count
 * and wakes waiters when released, so wait_for_restores returns once every token is gone or the
 * deadline passes.
 */
#include "store/data_folder.h"

#include <utility>

namespace vexlo {

DataFolder::DataFolder(std::filesystem::path path, std::shared_ptr<PathLocks> documents)
    : path_(std::move(path)), documents_(std::move(documents)) {}

std::shared_ptr<void> DataFolder::restore_begins() {
  {
    std::lock_guard guard(restores_mutex_);
    ++restores_;
  }
  // Holds a null pointer with a deleter: the deleter still runs once, when the last copy goes.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    std::lock_guard guard(restores_mutex_);
    --restores_;
    restores_changed_.notify_all();
  });
}

bool DataFolder::wait_for_restores(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(restores_mutex_);
  return restores_changed_.wait_until(lock, until, [this] { return restores_ == 0; });
}

}  // namespace vexlo
