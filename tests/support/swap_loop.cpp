/*
 * Builds a project whose "dir" holds plain text and a link "swap" to an outside folder of OUTSIDE
 * text, then a thread keeps trading the two names while each tool is called on paths through dir.
 * For each tool it counts answers, errors and replies showing outside text; a last row checks the
 * files left once swapping stops.
 */
#include "support/swap_loop.h"

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/test_env.h"
#include "workspace/app_state.h"

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* outside_text = "OUTSIDE text\n";

bool shows_outside(const std::string& text) {
  // "outside-only" is a file name found only outside, so a listing that shows it leaks too.
  return text.find("OUTSIDE") != std::string::npos || text.find("outside-only") != std::string::npos;
}

}  // namespace

std::vector<SwapLoopCount> run_swap_loop(int calls) {
  TestApp app;
  const fs::path root = app.root() / "proj";
  const fs::path outside = app.root() / "outside";
  write_file(root / "dir/f.txt", "inside text\n");
  write_file(root / "dir/inside-only.txt", "inside\n");
  write_file(outside / "f.txt", outside_text);
  write_file(outside / "outside-only.txt", outside_text);
  fs::create_directory_symlink(outside, root / "swap");
  const std::string key = app.managed().state->register_project(fs::canonical(root)).key;

  // Each tool's arguments; an edit alternates with the edit that undoes it.
  struct Tool {
    std::string name;
    json args;
    json undo = nullptr;
  };
  const json edit = {{"path", "dir/f.txt"}, {"oldString", "text"}, {"newString", "TEXT"}};
  const json unedit = {{"path", "dir/f.txt"}, {"oldString", "TEXT"}, {"newString", "text"}};
  const std::vector<Tool> tools = {
      {"tool_read_file", {{"path", "dir/f.txt"}}},
      {"tool_list_dir", {{"path", "dir"}}},
      {"tool_glob", {{"pattern", "*"}, {"path", "dir"}}},
      {"tool_grep", {{"pattern", "text"}, {"path", "dir"}}},
      {"tool_preview_write", {{"path", "dir/f.txt"}, {"content", "x"}}},
      {"tool_preview_edit", edit},
      {"tool_edit_file", edit, unedit},
      {"tool_write_file", {{"path", "dir/written.txt"}, {"content", "written\n"}}},
      {"checkpoint_restore", {{"path", "dir/restored.txt"}, {"snapshot", {{"kind", "text"}, {"content", "r\n"}}}}},
  };

  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps both names in one step, so "dir" is at any moment either the real folder
  // or the link outside; a failed swap is simply tried again.
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      ::renameat2(AT_FDCWD, (root / "dir").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE);
    }
  });
  std::vector<SwapLoopCount> counts;
  for (const Tool& tool : tools) {
    SwapLoopCount count{tool.name, calls, 0, 0, 0};
    for (int i = 0; i < calls; ++i) {
      // Odd calls of a tool with an undo run it, so f.txt goes text, TEXT, text, and each edit
      // finds its old string unless a swap intervenes.
      json args = i % 2 == 1 && !tool.undo.is_null() ? tool.undo : tool.args;
      args["project"] = key;
      const json reply = app.call(tool.name, args);
      (reply.value("ok", false) ? count.answered : count.refused)++;
      if (shows_outside(reply.dump())) ++count.leaks;
    }
    counts.push_back(count);
  }
  // Joined before the files are checked, so nothing moves under the walk.
  stop = true;
  swapper.join();

  // What the writes left: outside files as they were, no outside text inside.
  SwapLoopCount files{"files", 0, 0, 0, 0};
  // Every entry outside counts as a call; a regular file whose text differs from what was written
  // is a leak.
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    ++files.calls;
    if (entry.is_regular_file() && read_file(entry.path()) != outside_text) ++files.leaks;
  }
  // This walk does not follow links, so the outside folder is not walked, whichever name it ended
  // under.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    ++files.calls;
    if (shows_outside(read_file(entry.path()))) ++files.leaks;
  }
  counts.push_back(files);
  return counts;
}

}  // namespace vexlo::test
