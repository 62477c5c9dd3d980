#pragma once
// The progress messages of a download: `started` with the first piece, then
// `progress` at most once per 80 ms and whenever a known total is reached.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json.h"

namespace vexlo {

class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds report_interval{80};

  // `start`: when the download starts; the first piece is always reported.
  explicit DownloadProgress(Clock::time_point start) : last_report_(start - std::chrono::seconds(1)) {}

  // The messages one piece of `length` bytes produces at `now`, in order;
  // `total` is the reply's Content-Length when it states one. Each message
  // has `kind` first, then downloaded and total, as the page reads them.
  std::vector<ordered_json> on_chunk(std::size_t length, std::optional<std::uint64_t> total, Clock::time_point now);

 private:
  Clock::time_point last_report_;
  std::uint64_t downloaded_ = 0;
  bool started_ = false;
};

}  // namespace vexlo
