#pragma once
// Makes a file or folder unchangeable for the life of the object, to test
// removals and writes that fail. As root (who ignores permissions) this sets
// the immutable attribute; otherwise it takes write permission away from
// the folder concerned. ok() is false where neither works (the test skips).
#include <filesystem>

namespace vexlo::test {

class Frozen {
 public:
  // kind `entry`: `path` itself cannot be removed or replaced.
  // kind `folder`: nothing can be created in or removed from folder `path`.
  enum class Kind { entry, folder };
  Frozen(std::filesystem::path path, Kind kind);
  ~Frozen();
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path target_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace vexlo::test
