#pragma once
// Figures the benchmarks print: time since a start, and the median and 99th
// percentile of a set of times.
#include <algorithm>
#include <chrono>
#include <vector>

namespace vexlo::bench {

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
  double median;
  double p99;
};

inline Spread spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

}  // namespace vexlo::bench
