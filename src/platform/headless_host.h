#pragma once
// The host without a window: used by the tests and by vexlo-driver. Messages
// go to a sink (one line each) and, when recording, into a list that tests
// can wait on. Its event loop is a plain task queue run by one thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

namespace vexlo::platform {

class HeadlessHost : public Host {
 public:
  using Sink = std::function<void(const json& message, const std::string& line)>;

  explicit HeadlessHost(Sink sink = nullptr, bool record = true);

  void post_message(const json& message) override;
  void run_on_main(std::function<void()> task) override;

  // Runs posted tasks on the calling thread until quit() is called.
  void run_loop();
  void quit();
  // Runs the tasks posted so far on the calling thread.
  void run_pending();

  // Recorded messages (recording hosts only).
  std::vector<json> messages() const;
  // The same messages as the texts written to the page.
  std::vector<std::string> lines() const;
  // Waits for the reply to call `id`; null after `timeout`.
  json wait_reply(std::int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Channel messages of `channel`, in order.
  std::vector<json> channel_messages(std::int64_t channel) const;

  // Window state as the host commands leave it.
  bool visible() const;
  bool maximized() const;
  std::uint32_t background() const;

 protected:
  std::optional<json> window_command(const WindowOp& op) override;

 private:
  Sink sink_;
  bool record_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> messages_;
  std::vector<std::string> lines_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool visible_ = false;
  bool maximized_ = false;
  std::uint32_t background_ = 0x1f1e1cff;
};

}  // namespace vexlo::platform
