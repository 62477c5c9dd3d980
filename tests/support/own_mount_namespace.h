#pragma once
#include <functional>
#include <optional>

namespace vexlo::test {

// What `work` answers where it could not cover /proc (no mount namespace of
// its own can be made here: it needs root).
inline constexpr int no_namespace = 2;

// Runs `work` in a child process with a mount namespace of its own, which
// ends with it, so what it mounts is seen by nobody else; answers what
// `work` answered, or nothing where the namespace could not be made or
// `work` answered no_namespace. A child that did not end by itself fails
// the test.
std::optional<int> in_own_mount_namespace(const std::function<int()>& work);

// Covers /proc with an empty folder (a tmpfs), as for a program whose /proc
// went away while it ran; false where it could not.
bool cover_proc();

}  // namespace vexlo::test
