/*
 * Keeps one stop flag per tool-call id, shared by every run under that id. start registers a run
 * and hands back the flag, end drops the entry with its last run, and request_stop raises the
 * flag. When no run exists yet, request_stop parks an already raised flag with its time, so a run
 * that starts soon after begins stopped. Parked stops expire after wait_for_run and are capped at
 * max_waiting by make_room. All map access happens under mutex_, while the injected clock is read
 * before taking it.
 */
#include "workspace/command_stops.h"

#include <algorithm>

namespace vexlo {

CommandStops::CommandStops(Bounds bounds, std::function<Clock::time_point()> now)
    : bounds_(bounds), now_(std::move(now)) {}

bool CommandStops::waited_out(const Entry& entry, Clock::time_point now) const {
  // Only a parked entry (no runs) can expire, so a running entry keeps its flag however old its
  // stop. The comparison is strict: a stop exactly wait_for_run old still counts.
  return entry.runs == 0 && now - entry.stopped > bounds_.wait_for_run;
}

CommandStops::Entries::iterator CommandStops::find_live(std::string_view id, Clock::time_point now) {
  auto it = entries_.find(id);
  // An expired parked stop is erased here, so start then builds a fresh, unraised flag instead of
  // stopping an unrelated later run.
  if (it == entries_.end() || !waited_out(it->second, now)) return it;
  entries_.erase(it);
  return entries_.end();
}

std::shared_ptr<std::atomic<bool>> CommandStops::start(std::string_view id) {
  const auto now = now_();
  std::lock_guard guard(mutex_);
  auto it = find_live(id, now);
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(id), Entry{std::make_shared<std::atomic<bool>>(false), 0, {}}).first;
  }
  ++it->second.runs;
  return it->second.flag;
}

void CommandStops::end(std::string_view id) {
  std::lock_guard guard(mutex_);
  const auto it = entries_.find(id);
  // An unknown id is ignored; the entry is erased once its run count reaches zero.
  if (it != entries_.end() && --it->second.runs <= 0) entries_.erase(it);
}

void CommandStops::make_room(Clock::time_point now) {
  std::vector<Entries::iterator> waiting;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (waited_out(it->second, now)) {
      it = entries_.erase(it);
      continue;
    }
    if (it->second.runs == 0) waiting.push_back(it);
    ++it;
  }
  if (waiting.size() < bounds_.max_waiting) return;
  // Example: max_waiting 64 with 64 parked stops left after expiry gives over 1, so the oldest
  // goes and the new stop makes 64 again; nth_element ordered by stopped puts the `over` oldest
  // first.
  const std::size_t over = waiting.size() - bounds_.max_waiting + 1;
  std::ranges::nth_element(waiting, waiting.begin() + static_cast<std::ptrdiff_t>(over - 1), {},
                           [](Entries::iterator entry) { return entry->second.stopped; });
  for (std::size_t i = 0; i < over; ++i) entries_.erase(waiting[i]);
}

void CommandStops::request_stop(std::string_view id) {
  const auto now = now_();
  std::lock_guard guard(mutex_);
  auto it = find_live(id, now);
  if (it != entries_.end()) {
    it->second.flag->store(true);
    // Only a parked stop gets its time renewed; a running entry's time is left alone, since it
    // never expires.
    if (it->second.runs == 0) it->second.stopped = now;
    return;
  }
  // With max_waiting 0, a stop for a run not yet started is not kept at all.
  if (bounds_.max_waiting == 0) return;
  make_room(now);
  entries_.emplace(std::string(id), Entry{std::make_shared<std::atomic<bool>>(true), 0, now});
}

void CommandStops::stop_all() {
  std::lock_guard guard(mutex_);
  for (auto& [id, entry] : entries_) entry.flag->store(true);
}

std::vector<std::string> CommandStops::ids() const {
  const auto now = now_();
  std::lock_guard guard(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, entry] : entries_) {
    // ids is const, so expired entries are skipped here rather than erased.
    if (!waited_out(entry, now)) out.push_back(id);
  }
  return out;
}

}  // namespace vexlo
