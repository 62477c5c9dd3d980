#pragma once
// The updater's managed object (argument key `state` of the update
// commands): the pending update, the cancel signal of a download and the
// installing flag. Created by start-up before set-up.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "base/json.h"

namespace vexlo {

class UpdateState {
 public:
  // The update found by the last check (its JSON description), if any.
  std::optional<json> pending() const {
    std::lock_guard guard(pending_mutex_);
    return pending_;
  }
  void set_pending(std::optional<json> update) {
    std::lock_guard guard(pending_mutex_);
    pending_ = std::move(update);
  }

  // The one-shot signal that stops a running download.
  void set_cancel(std::function<void()> cancel) {
    std::lock_guard guard(cancel_mutex_);
    cancel_ = std::move(cancel);
  }
  // Fires and clears the signal; false when none was set.
  bool cancel() {
    std::function<void()> c;
    {
      std::lock_guard guard(cancel_mutex_);
      c.swap(cancel_);
    }
    if (!c) return false;
    c();
    return true;
  }

  std::atomic<bool> installing{false};

 private:
  mutable std::mutex pending_mutex_;
  std::optional<json> pending_;
  std::mutex cancel_mutex_;
  std::function<void()> cancel_;
};

}  // namespace vexlo
