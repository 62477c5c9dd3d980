// Glob and grep against fd and ripgrep (Debian packages fd-find and ripgrep),
// each single-threaded on the same tree and pattern: the best elapsed and
// processor time of several runs and their ratios (ours / theirs), for a
// literal pattern and a regular expression whose required text lies inside
// it. Then chains of folders
// 4,000 and 20,000 deep: the time and peak memory of project_files, glob and
// grep, each in a process of its own.
//
//   search_bench                        the generated tree, /usr/include, ui/node_modules, the deep chains
//   search_bench TREE [GLOB [PATTERN]]  one tree
//   search_bench --chain LEVELS         one deep chain
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/deep_tree.h"
#include "workspace/app_state.h"
#include "workspace/project_info.h"
#include "workspace/search_tools.h"

// The process's environment, handed unchanged to each child that deep_case spawns, so the child
// sees the same temporary folder and settings as this run.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Timed runs per case; best_of_runs adds one untimed warm-up run before them and keeps the minimum
// of these.
constexpr int runs = 5;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time used so far by this process and its finished children.
double cpu_seconds() {
  double total = 0;
  // RUSAGE_CHILDREN counts only children already waited for; std::system waits for its shell, so
  // the time of fdfind or rg, and of the shell around it, is in here once it returns.
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  }
  return total;
}

// The best elapsed time and the best processor time of several runs: on a
// busy machine the second says more.
struct Timing {
  // Both start far above any real run, so the first run's figures always replace them through
  // std::min.
  double wall = 1e9;
  double cpu = 1e9;
};

Timing best_of_runs(const std::function<void()>& work) {
  work();  // warm the page cache
  Timing best;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    work();
    // Measured as a difference across one call, so the time of earlier children and runs cancels
    // out.
    best.cpu = std::min(best.cpu, cpu_seconds() - cpu_start);
    best.wall = std::min(best.wall, seconds_since(start));
  }
  return best;
}

// Wraps the text for sh in single quotes; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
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
  // Only a failure to start the shell is reported; a tool's nonzero exit, such as rg finding
  // nothing, passes silently.
  if (std::system(command.c_str()) == -1) std::cerr << "could not run: " << command << "\n";
}

// 100,000 small source-like files in 1,000 folders, three levels deep.
fs::path generate_tree() {
  const fs::path root = fs::temp_directory_path() / "vexlo-search-bench";
  // The marker is written only after every file (see the end of this function), so a generation
  // cut short leaves no marker and is removed and redone here.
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
          // A distinct number for each of the 100,000 files, 0 to 99,999: a=1, b=2, c=3, f=4 gives
          // 12,304.
          const int n = ((a * 10 + b) * 10 + c) * 100 + f;
          // One file in four is .ts, 25,000 in all, which the *.ts glob in main looks for.
          std::ofstream out(dir / ("file" + std::to_string(f) + (f % 4 == 0 ? ".ts" : ".txt")), std::ios::binary);
          out << "// file " << n << "\n" << body;
          // Multiples of 997 from 0 to 99,709: 101 files carry the rare needle line.
          if (n % 997 == 0) out << "    rareNeedle(" << n << ");\n";
        }
      }
    }
  }
  std::ofstream(root / ".complete") << "";
  return root;
}

void compare(const std::string& what, Timing ours, Timing theirs, const std::string& tool) {
  // A ratio above 1 means vexlo took longer than the other tool.
  std::printf("  %s\n    vexlo %7.3f s (cpu %.3f)   %-10s %7.3f s (cpu %.3f)   ratio %.2f (cpu %.2f)\n", what.c_str(),
              ours.wall, ours.cpu, tool.c_str(), theirs.wall, theirs.cpu, ours.wall / theirs.wall, ours.cpu / theirs.cpu);
  std::fflush(stdout);
}

void glob_case(const vexlo::OpenProject& project, const std::string& glob) {
  const Timing ours = best_of_runs([&] { (void)vexlo::glob_tool(project, glob, ""); });
  const Timing theirs = best_of_runs([&] {
    run_shell("fdfind -j1 --hidden --no-ignore-vcs --glob " + quote(glob) + " " + quote(project.root.string()) +
              " >/dev/null");
  });
  compare("glob " + glob, ours, theirs, "fdfind -j1");
}

void grep_case(const vexlo::OpenProject& project, const std::string& pattern) {
  std::string answer;
  const vexlo::GrepArgs args{pattern, std::nullopt, std::nullopt, false, std::nullopt};
  // The answer of the last timed run is kept for the summary printed beside the figure.
  const Timing ours = best_of_runs([&] { answer = vexlo::grep_files(project, args).value_or(""); });
  const Timing theirs = best_of_runs([&] {
    run_shell("rg -j1 --no-config --hidden --no-ignore-vcs -n " + quote(pattern) + " " + quote(project.root.string()) +
              " >/dev/null");
  });
  // The text from the last '[' onward is shown, or the whole answer when it has none, with a
  // trailing newline dropped.
  const auto summary = answer.rfind('[');
  std::string tail = summary == std::string::npos ? answer : answer.substr(summary);
  if (!tail.empty() && tail.back() == '\n') tail.pop_back();
  compare("grep " + pattern + " " + tail, ours, theirs, "rg -j1");
}

void run_tree(const fs::path& tree, const std::vector<std::string>& globs, const std::vector<std::string>& patterns) {
  // Checked first because fs::canonical below throws on a path that does not exist.
  if (!fs::is_directory(tree)) {
    std::cout << "tree " << tree.string() << " is missing; skipped\n";
    return;
  }
  const vexlo::OpenProject project = vexlo::make_open_project(fs::canonical(tree), {});
  std::cout << "tree " << project.root.string() << "\n";
  for (const auto& glob : globs) glob_case(project, glob);
  for (const auto& pattern : patterns) grep_case(project, pattern);
}

// In a process of its own: one tool on the deep chain below `tree`, its time
// and what it answered.
int run_deep_tool(const fs::path& tree, const std::string& tool) {
  // Runs in the child: its stdout is the pipe deep_case reads, and the line it prints is the
  // seconds, a tab, then the summary.
  const vexlo::OpenProject project = vexlo::make_open_project(fs::canonical(tree), {});
  const auto start = Clock::now();
  std::string shown;
  if (tool == "project_files") {
    const vexlo::json list(vexlo::project_files_body(project));
    shown = std::to_string(list.size()) + " entries, " + std::to_string(list.dump().size()) + " bytes";
  } else if (tool == "glob") {
    const auto answer = vexlo::glob_tool(project, "leaf.txt", "");
    // A glob answer ending in /leaf.txt plus a newline counts as the leaf found; anything else
    // shows its first 60 characters.
    shown = answer ? std::to_string(answer->size()) + " bytes, " +
                         (answer->ends_with("/leaf.txt\n") ? "leaf found" : answer->substr(0, 60))
                   : answer.error();
  } else {
    const auto answer = vexlo::grep_files(project, {"leaf needle", std::nullopt, std::nullopt, false, std::nullopt});
    shown = !answer                                   ? answer.error()
            : answer->rfind('[') == std::string::npos ? *answer
                                                      : answer->substr(answer->rfind('['));
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  }
  std::printf("%.3f\t%s\n", seconds_since(start), shown.c_str());
  return 0;
}

void deep_case(const char* self, std::size_t levels) {
  // The process id in the name keeps chains of runs going at once apart.
  const fs::path tree = fs::temp_directory_path() / ("vexlo-deep-bench-" + std::to_string(::getpid()));
  fs::create_directories(tree);
  vexlo::test::make_folder_chain(tree, levels, "d");
  std::cout << "chain of " << levels << " folders\n";
  for (const char* tool : {"project_files", "glob", "grep"}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child drops its copy of the read
    // end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string tree_text = tree.string();
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--deep"), const_cast<char*>(tree_text.c_str()),
                    const_cast<char*>(tool), nullptr};
    pid_t pid = 0;
    // Runs this same binary with --deep, which main sends straight to run_deep_tool.
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    rusage usage{};
    int status = 0;
    // wait4 both reaps the child and returns its own usage, so each tool's peak memory is measured
    // apart from this process and from the other tools.
    if (spawned != 0 || ::wait4(pid, &status, 0, &usage) < 0) {
      std::cout << "  " << tool << ": could not run\n";
      continue;
    }
    // Splits the child's line at the tab: the seconds before it, the summary after; with no tab
    // the whole output stands for both.
    const std::size_t tab = out.find('\t');
    std::string shown = tab == std::string::npos ? out : out.substr(tab + 1);
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    // ru_maxrss is in kilobytes on Linux, so dividing by 1,024 gives megabytes.
    std::printf("  %-14s %8s s   peak %7.1f MB   %s\n", tool, out.substr(0, tab).c_str(),
                static_cast<double>(usage.ru_maxrss) / 1024.0, shown.c_str());
    std::fflush(stdout);
  }
  vexlo::test::remove_tree(tree);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before anything else so a spawned child does only its one tool.
  if (argc == 4 && std::string(argv[1]) == "--deep") return run_deep_tool(argv[2], argv[3]);
  // The running binary's own path, so the children run the same build.
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "--chain") {
    deep_case(self.c_str(), std::stoul(argv[2]));
    return 0;
  }
  if (argc > 1) {
    // One tree with one glob and one pattern, defaulting to * and main.
    run_tree(argv[1], {argc > 2 ? argv[2] : "*"}, {argc > 3 ? argv[3] : "main"});
    return 0;
  }
  // Each tree gets a literal pattern and a regular expression whose required text sits inside it,
  // such as Needle( after \w+.
  run_tree(generate_tree(), {"*.ts"}, {"rareNeedle\\(\\d+\\)", "\\w+Needle\\(\\d+\\)"});
  run_tree("/usr/include", {"*.h"}, {"PTHREAD_MUTEX_INITIALIZER", "\\w+_MUTEX_\\w*INITIALIZER"});
  // run_tree skips this tree when the folder is missing.
  run_tree(fs::path(VEXLO_SOURCE_DIR) / "ui/node_modules", {"*.js"}, {"readFileSync", "\\w+Sync\\(\\s*path"});
  for (const std::size_t levels : {4000, 20000}) deep_case(self.c_str(), levels);
  return 0;
}
