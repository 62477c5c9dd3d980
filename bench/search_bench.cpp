// Glob and grep over a large tree against fd and ripgrep (Debian packages
// fd-find and ripgrep), each single-threaded on the same tree and pattern.
// Prints the best of several runs and the ratio (ours / theirs).
//
//   search_bench                        a generated tree of 100,000 files, then /usr/include
//   search_bench TREE [GLOB [PATTERN]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "workspace/app_state.h"
#include "workspace/search_tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs = 5;

double best_seconds(const std::function<void()>& work) {
  work();  // warm the page cache
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void run_shell(const std::string& command) {
  if (std::system(command.c_str()) == -1) std::cerr << "could not run: " << command << "\n";
}

// 100,000 small source-like files in 1,000 folders, three levels deep.
fs::path generate_tree() {
  const fs::path root = fs::temp_directory_path() / "vexlo-search-bench";
  if (fs::exists(root / ".complete")) return root;
  fs::remove_all(root);
  std::string body;
  for (int line = 0; line < 40; ++line) {
    body += "    let value_" + std::to_string(line) + " = compute(input, " + std::to_string(line * 7) +
            "); // ordinary line of text\n";
  }
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      for (int c = 0; c < 10; ++c) {
        const fs::path dir = root / ("mod" + std::to_string(a)) / ("pkg" + std::to_string(b)) / ("dir" + std::to_string(c));
        fs::create_directories(dir);
        for (int f = 0; f < 100; ++f) {
          const int n = ((a * 10 + b) * 10 + c) * 100 + f;
          std::ofstream out(dir / ("file" + std::to_string(f) + (f % 4 == 0 ? ".ts" : ".txt")), std::ios::binary);
          out << "// file " << n << "\n" << body;
          if (n % 997 == 0) out << "    rareNeedle(" << n << ");\n";
        }
      }
    }
  }
  std::ofstream(root / ".complete") << "";
  return root;
}

void compare(const std::string& what, double ours, double theirs, const std::string& tool) {
  std::printf("%-6s vexlo %8.3f s   %-10s %8.3f s   ratio %.2f\n", what.c_str(), ours, tool.c_str(), theirs,
              ours / theirs);
}

void run_case(const fs::path& tree, const std::string& glob, const std::string& pattern) {
  const vexlo::OpenProject project = vexlo::make_open_project(tree, {});
  std::cout << "tree " << tree.string() << ", glob " << glob << ", pattern " << pattern << "\n";

  const double glob_ours = best_seconds([&] { (void)vexlo::glob_tool(project, glob, ""); });
  const double glob_fd = best_seconds([&] {
    run_shell("fdfind -j1 --hidden --no-ignore-vcs --glob " + quote(glob) + " " + quote(tree.string()) + " >/dev/null");
  });
  compare("glob", glob_ours, glob_fd, "fdfind -j1");

  std::string grep_answer;
  const vexlo::GrepArgs args{pattern, std::nullopt, std::nullopt, false, std::nullopt};
  const double grep_ours = best_seconds([&] { grep_answer = vexlo::grep_files(project, args).value_or(""); });
  const double grep_rg = best_seconds([&] {
    run_shell("rg -j1 --no-config --hidden --no-ignore-vcs -n " + quote(pattern) + " " + quote(tree.string()) +
              " >/dev/null");
  });
  compare("grep", grep_ours, grep_rg, "rg -j1");
  const auto summary = grep_answer.rfind('[');
  std::cout << "grep summary: " << (summary == std::string::npos ? grep_answer : grep_answer.substr(summary)) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    run_case(fs::canonical(argv[1]), argc > 2 ? argv[2] : "*", argc > 3 ? argv[3] : "main");
    return 0;
  }
  run_case(generate_tree(), "*.ts", "rareNeedle\\(\\d+\\)");
  if (fs::is_directory("/usr/include")) run_case(fs::canonical("/usr/include"), "*.h", "PTHREAD_MUTEX_INITIALIZER");
  return 0;
}
