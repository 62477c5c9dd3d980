// Figures for the command runner: the output capture on its own, and whole
// runs of a command that prints a lot (throughput, and the peak memory of the
// benchmark process, which stays flat however much the command prints).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/process/process_groups.h"
#include "workspace/app_state.h"
#include "workspace/command_output.h"
#include "workspace/command_runner.h"

namespace {

void BM_CaptureOutput(benchmark::State& state) {
  const std::string piece(8192, 'x');
  const auto total = static_cast<std::size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    std::size_t posted = 0;
    vexlo::OutputCapture capture([&](std::string_view, std::string_view text) { posted += text.size(); });
    for (std::size_t done = 0; done < total; done += piece.size()) capture.capture("stdout", piece);
    auto assembled = capture.finish();
    benchmark::DoNotOptimize(assembled.output.data());
    benchmark::DoNotOptimize(posted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_CaptureOutput)->Arg(8)->Arg(64);

double max_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
}

// A command printing range(0) MiB through the whole runner.
void BM_RunCommand(benchmark::State& state) {
  const auto mib = state.range(0);
  const std::string command = "head -c " + std::to_string(mib << 20) + " /dev/zero | tr '\\0' a";
  vexlo::platform::ProcessGroups groups;
  std::atomic<bool> kill_flag{false};
  std::size_t posted = 0;
  const vexlo::OutputCapture::Poster post = [&](std::string_view, std::string_view text) { posted += text.size(); };
  const vexlo::OpenProject project =
      vexlo::make_open_project(std::filesystem::canonical(std::filesystem::temp_directory_path()), {});
  for (auto _ : state) {
    auto result = vexlo::run_command_body(command, 600, project, kill_flag, groups, post);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(result->output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (mib << 20));
  state.counters["max_rss_MiB"] = max_rss_mib();
}
BENCHMARK(BM_RunCommand)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
