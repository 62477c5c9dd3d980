#pragma once
// The updater's managed object (argument key `update`): its settings, the
// pending update, the cancel signal of a download and the installing flag.
// Created by start-up before set-up.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "update/manifest.h"
#include "update/update_settings.h"

namespace vexlo {

class UpdateState {
 public:
  // The shipped program's state: the configuration's settings.
  UpdateState() : UpdateState(shipped_update_settings()) {}
  explicit UpdateState(UpdateSettings settings) : settings_(std::move(settings)) {}

  const UpdateSettings& settings() const { return settings_; }

  // The release found by the last check that succeeded, if any.
  std::optional<UpdateRecord> pending() const {
    std::lock_guard guard(pending_mutex_);
    return pending_;
  }
  void set_pending(std::optional<UpdateRecord> update) {
    std::lock_guard guard(pending_mutex_);
    pending_ = std::move(update);
  }

  // Stores the one-shot signal that stops the running download, dropping
  // one an earlier download left.
  void set_cancel(std::function<void()> cancel) {
    std::lock_guard guard(cancel_mutex_);
    cancel_ = std::move(cancel);
  }
  // Takes the signal out and drops it; after this a cancel changes nothing.
  void clear_cancel() { set_cancel(nullptr); }
  // Takes the signal out and fires it; false when none was set.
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
  const UpdateSettings settings_;
  mutable std::mutex pending_mutex_;
  std::optional<UpdateRecord> pending_;
  std::mutex cancel_mutex_;
  std::function<void()> cancel_;
};

}  // namespace vexlo
