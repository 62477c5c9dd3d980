/*
 * Tests how the main window's geometry is stored and read back. save_window_state writes a
 * WindowGeometry to a path while holding a PathLocks, and load_window_state reads the file back.
 * read_window_state turns an already parsed JSON value into a geometry, or into nullopt for
 * anything it does not accept. window_state_json builds the object that gets stored.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include "store/json_file.h"
#include "support/test_env.h"

namespace vexlo {
namespace {

using platform::WindowGeometry;

TEST(WindowState, SavedGeometryReadsBack) {
  test::TempDir dir;
  PathLocks locks;
  // The test never makes this path's folders, so the save has to work where they do not exist yet.
  const auto path = dir / "config/app.vexlo.desktop/.window-state.json";
  const WindowGeometry cases[] = {
      {100, -40, 1000, 700, true, false},
      {0, 0, 1280, 820, false, true},
      {-1900, 20, 960, 640, true, true},
  };
  for (const auto& g : cases) {
    // Each save replaces the one before it, and each geometry must read back equal, negative x
    // included.
    ASSERT_TRUE(save_window_state(locks, path, g));
    EXPECT_EQ(load_window_state(path), g);
  }
  // Only the last case is left in the file: one "main" object with its keys in name order.
  EXPECT_EQ(test::read_file(path), R"({"main":{"height":640,"maximized":true,"width":960,"x":-1900,"y":20}})");
}

TEST(WindowState, AnythingElseIsNoState) {
  // Each text parses as JSON but is refused: no object or no "main", a missing or non-positive
  // size, a fraction or string size, a non-boolean maximized, x without y, a string y, or a width
  // too large.
  const char* cases[] = {
      "null",
      "[]",
      R"({"other":{"width":10,"height":10}})",
      R"({"main":[]})",
      R"({"main":{"width":1000}})",
      R"({"main":{"width":0,"height":700}})",
      R"({"main":{"width":1000,"height":-5}})",
      R"({"main":{"width":1000.5,"height":700}})",
      R"({"main":{"width":"1000","height":700}})",
      R"({"main":{"width":1000,"height":700,"maximized":1}})",
      R"({"main":{"width":1000,"height":700,"x":10}})",
      R"({"main":{"width":1000,"height":700,"x":10,"y":"2"}})",
      R"({"main":{"width":99999999,"height":700}})",
  };
  for (const char* text : cases) {
    auto value = parse_json(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(read_window_state(*value), std::nullopt) << text;
  }
  test::TempDir dir;
  // A missing file and a file that does not parse both give no state rather than an error.
  EXPECT_EQ(load_window_state(dir / "missing.json"), std::nullopt);
  test::write_file(dir / "bad.json", "{not json");
  EXPECT_EQ(load_window_state(dir / "bad.json"), std::nullopt);
}

TEST(WindowState, VisibilityIsNeverPartOfIt) {
  // An unknown "visible" key is ignored, and with no x or y the geometry has no position.
  auto g = read_window_state(*parse_json(R"({"main":{"width":1000,"height":700,"visible":true}})"));
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->has_position);
  EXPECT_FALSE(window_state_json(*g)["main"].contains("visible"));
}

}  // namespace
}  // namespace vexlo
