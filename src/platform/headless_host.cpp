/*
 * Implements the windowless host with one mutex guarding all of its state. Each posted message
 * becomes a line that goes to the optional sink and, when recording, into both the line list and
 * the message list. A condition variable is signalled on every change, so wait_reply can block
 * until a matching reply is recorded. Tasks from run_on_main queue in a deque that run_loop drains
 * until quit, or that run_pending empties once. Window commands only flip the flags that visible,
 * maximized and background read back.
 */
#include "platform/headless_host.h"

#include <algorithm>

namespace vexlo::platform {

HeadlessHost::HeadlessHost(Sink sink, bool record) : sink_(std::move(sink)), record_(record) {}

void HeadlessHost::post_message(const json& message) {
  const std::string line = dump_message(message);
  std::lock_guard guard(mutex_);
  // The sink runs with the mutex held, so lines from different threads reach it one at a time and
  // in the same order as they are recorded.
  if (sink_) sink_(message, line);
  if (record_) {
    lines_.push_back(line);
    // Recorded as the page reads it: an answer in its own order comes back
    // as an ordinary value. The envelope adds two levels to the answer's.
    const bool ordered =
        message.is_object() && std::any_of(message.begin(), message.end(), [](const json& v) { return v.is_binary(); });
    // A line that does not parse within that depth is recorded as null.
    messages_.push_back(ordered ? parse_json(line, max_json_depth + 2).value_or(json(nullptr)) : message);
  }
  changed_.notify_all();
}

void HeadlessHost::run_on_main(std::function<void()> task) {
  std::lock_guard guard(mutex_);
  tasks_.push_back(std::move(task));
  changed_.notify_all();
}

void HeadlessHost::run_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
    if (quit_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The lock is released while the task runs, so the task can post messages or further tasks
    // without blocking on the mutex.
    lock.unlock();
    task();
    lock.lock();
  }
}

void HeadlessHost::quit() {
  std::lock_guard guard(mutex_);
  quit_ = true;
  changed_.notify_all();
}

void HeadlessHost::run_pending() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard guard(mutex_);
    // Only the tasks posted so far are taken; tasks posted while they run wait for the next call.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

std::optional<json> HeadlessHost::window_command(const WindowOp& op) {
  namespace hc = host_command;
  const std::string_view name = op.name;
  std::lock_guard guard(mutex_);
  const json done = nullptr;
  if (name == hc::webview_set_background_color || name == hc::window_set_background_color) {
    background_ = op.colour;
    return done;
  }
  if (name == hc::window_close) {
    visible_ = false;
    return done;
  }
  if (name == hc::window_is_maximized) return json(maximized_);
  if (name == hc::window_minimize) return done;
  if (name == hc::window_set_focus) return done;
  if (name == hc::window_show) {
    visible_ = true;
    return done;
  }
  if (name == hc::window_toggle_maximize) {
    maximized_ = !maximized_;
    return done;
  }
  // Other names are not window commands here, so Host::host_command answers nullopt for them too.
  return std::nullopt;
}

std::vector<json> HeadlessHost::messages() const {
  std::lock_guard guard(mutex_);
  return messages_;
}

std::vector<std::string> HeadlessHost::lines() const {
  std::lock_guard guard(mutex_);
  return lines_;
}

json HeadlessHost::wait_reply(std::int64_t id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  json found = nullptr;
  // The predicate runs again on each notify, scanning every recorded message; the first reply with
  // this id wins, and on timeout found stays null.
  changed_.wait_for(lock, timeout, [&] {
    for (const auto& m : messages_) {
      if (m["kind"] == "reply" && m["id"] == id) {
        found = m;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<json> HeadlessHost::channel_messages(std::int64_t channel) const {
  std::lock_guard guard(mutex_);
  std::vector<json> out;
  for (const auto& m : messages_) {
    // Only the inner message is kept, not its envelope.
    if (m["kind"] == "channel" && m["channel"] == channel) out.push_back(m["message"]);
  }
  return out;
}

bool HeadlessHost::visible() const {
  std::lock_guard guard(mutex_);
  return visible_;
}
bool HeadlessHost::maximized() const {
  std::lock_guard guard(mutex_);
  return maximized_;
}
std::uint32_t HeadlessHost::background() const {
  std::lock_guard guard(mutex_);
  return background_;
}

}  // namespace vexlo::platform
