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
  // A connection of our own, so that the server (started with -terminate)
  // outlives the test's clients that come and go.
  void* keep_alive_ = nullptr;
};

// Modifier masks of X (Alt as Mod1, as on common keymaps).
namespace x_modifier {
inline constexpr unsigned shift = 1u << 0;
inline constexpr unsigned control = 1u << 2;
inline constexpr unsigned alt = 1u << 3;
}  // namespace x_modifier

// Another X client's passive grab of one key (an X key code: evdev + 8) with
// `modifiers` (and every Caps Lock / Num Lock variant) on the root window of
// $DISPLAY, held for the life of the object. ok() is false when the grab was
// refused.
class HeldKey {
 public:
  HeldKey(int keycode, unsigned modifiers);
  ~HeldKey();
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  bool ok() const { return ok_; }

 private:
  void* display_ = nullptr;
  bool ok_ = false;
};

}  // namespace vexlo::test
