#pragma once
// An X display for tests of GTK code: the one named by DISPLAY, else an Xvfb
// started on a free display number for the life of the object.
#include <memory>
#include <string>

#include "support/test_env.h"

namespace vexlo::test {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False when no display could be had; `problem` says why.
  bool ok() const { return ok_; }
  const std::string& problem() const { return problem_; }

 private:
  bool ok_ = false;
  std::string problem_;
  int pid_ = -1;
  std::unique_ptr<ScopedEnv> display_;
};

}  // namespace vexlo::test
