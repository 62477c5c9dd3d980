// Figures for the workspace's walk and path checks: a walk of a generated tree
// with ignore files, the capped project listing, and the sandbox's text rule.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "workspace/project_info.h"
#include "workspace/project_walker.h"
#include "workspace/sandbox.h"

namespace {
namespace fs = std::filesystem;

// 40 folders of 500 files each (20,000), a root .gitignore of 20 rules and a
// .gitignore in every folder.
const fs::path& tree() {
  // The tree is built once per process, on the first call, by this static initializer, and every
  // benchmark reuses the same path. The remove_all first drops files left in the folder from a
  // previous run, so they can't change the item counts.
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / "vexlo-bench-walk";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / ".gitignore") << "*.o\n*.tmp\nbuild/\n/dist\nnode_modules/\n**/cache/**\n!keep.o\n"
                                         "*.[ao]\n*~\n.DS_Store\n*.swp\ncoverage/\nlogs/*.log\n/out/\n"
                                         "target/\n*.pyc\n__pycache__/\n.venv/\n*.class\n[Tt]humbs.db\n";
    for (int d = 0; d < 40; ++d) {
      const fs::path folder = dir / ("pkg" + std::to_string(d)) / "src";
      fs::create_directories(folder);
      std::ofstream(folder / ".gitignore") << "generated-*\n!generated-keep\n";
      for (int f = 0; f < 500; ++f) {
        // Every tenth file (f = 0, 10, …, 490: 50 per folder, 2,000 in all) ends in .o, which the
        // root rule *.o matches; the other 450 per folder end in .cc. Constructing the stream
        // creates an empty file.
        std::ofstream(folder / ("file" + std::to_string(f) + (f % 10 == 0 ? ".o" : ".cc")));
      }
    }
    return dir;
  }();
  return root;
}

void BM_WalkTree(benchmark::State& state) {
  const fs::path& root = tree();
  std::size_t items = 0;
  for (auto _ : state) {
    // Reset on each pass so that, after the loop, items holds the count of one walk rather than a
    // sum over all passes.
    items = 0;
    vexlo::ProjectWalker walker(root);
    while (auto item = walker.next()) ++items;
    benchmark::DoNotOptimize(items);
  }
  // SetItemsProcessed multiplies by the iteration count: for example, 10 iterations of a walk
  // yielding N items report 10 × N.
  state.counters["items"] = static_cast<double>(items);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(items));
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

void BM_ProjectFiles(benchmark::State& state) {
  // The project is made once, outside the timed loop, so only project_files_body is measured.
  const vexlo::OpenProject project = vexlo::make_open_project(tree(), {});
  for (auto _ : state) benchmark::DoNotOptimize(vexlo::project_files_body(project).size());
}
BENCHMARK(BM_ProjectFiles)->Unit(benchmark::kMillisecond);

void BM_TextRule(benchmark::State& state) {
  const std::string text = "src/components/editor/panels/settings/General.tsx";
  // The result goes to DoNotOptimize so the call is kept rather than dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(vexlo::check_relative_path(text));
}
BENCHMARK(BM_TextRule);

}  // namespace
