// The GPU test that picks the web view's rendering: a render node counts,
// other DRM nodes and a missing folder do not.
#include "platform/render_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace vexlo::platform {
namespace {

TEST(RenderNode, OnlyARenderNodeCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool available;
  };
  const Case cases[] = {
      {"empty folder", {}, false},
      {"a card node only", {"card0"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a render node among others", {"by-path/x", "renderD129"}, true},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& f : c.files) test::write_file(dir / f, "");
    EXPECT_EQ(gpu_render_node_available(dir.path()), c.available) << c.name;
  }
  test::TempDir dir;
  EXPECT_FALSE(gpu_render_node_available(dir / "missing"));
}

}  // namespace
}  // namespace vexlo::platform
