/*
 * Turns the pieces of a download into the page's progress messages, counting bytes across calls,
 * so on_chunk gets each piece once and in order.
 */
#include "update/download_progress.h"

namespace vexlo {

namespace {
ordered_json optional_number(std::optional<std::uint64_t> n) { return n ? ordered_json(*n) : ordered_json(nullptr); }
}  // namespace

std::vector<ordered_json> DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total,
                                                     Clock::time_point now) {
  std::vector<ordered_json> messages;
  if (!started_) {
    started_ = true;
    messages.push_back(ordered_json{{"kind", "started"}, {"total", optional_number(total)}});
  }
  downloaded_ += length;
  // Example: pieces at 0, 30 and 90 ms report at 0 and 90 only, unless the 30 ms piece brings the
  // count to the stated total.
  if (now - last_report_ >= report_interval || (total && downloaded_ == *total)) {
    last_report_ = now;
    messages.push_back(
        ordered_json{{"kind", "progress"}, {"downloaded", downloaded_}, {"total", optional_number(total)}});
  }
  return messages;
}

}  // namespace vexlo
