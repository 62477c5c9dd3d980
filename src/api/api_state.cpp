/*
 * Implements the shared state behind the proxy commands: the service origin sits behind a
 * reader-writer lock, and a map from stream id to AbortSignal sits behind its own mutex. Streaming
 * commands register a signal per id and remove it when done. abort_all_streams can signal every
 * one of them from another thread.
 */
#include "api/api_state.h"

#include <vector>

#include "api/http_client.h"
#include "config/app_config.h"
#include "platform/credentials.h"

namespace vexlo {

void AbortSignal::signal() {
  // The permit is stored before the waker runs, so a waiter woken by it finds the permit in
  // take().
  permit_.store(true);
  // Called under the lock: once set_waker(nullptr) returns, the waker's
  // target is never touched again.
  std::lock_guard guard(waker_mutex_);
  if (waker_) waker_();
}

void AbortSignal::set_waker(std::function<void()> waker) {
  std::lock_guard guard(waker_mutex_);
  waker_ = std::move(waker);
}

ApiState::ApiState(std::string service_name, std::shared_ptr<HttpClient> client, std::string base, bool from_env,
                   std::shared_ptr<platform::CredentialStore> credentials, ApiLimits limits)
    : service_name_(std::move(service_name)),
      client_(std::move(client)),
      from_env_(from_env),
      credentials_(std::move(credentials)),
      limits_(limits),
      base_(std::move(base)) {}

std::string ApiState::current_base() const {
  std::shared_lock guard(base_mutex_);
  return base_;
}

void ApiState::set_base(std::string base) {
  std::unique_lock guard(base_mutex_);
  base_ = std::move(base);
}

std::shared_ptr<AbortSignal> ApiState::register_stream(const std::string& id) {
  std::lock_guard guard(streams_mutex_);
  // operator[] inserts an empty slot for a new id; registering the same id again returns the same
  // signal.
  auto& slot = streams_[id];
  if (!slot) slot = std::make_shared<AbortSignal>();
  return slot;
}

void ApiState::remove_stream(const std::string& id) {
  std::lock_guard guard(streams_mutex_);
  streams_.erase(id);
}

void ApiState::abort_all_streams() {
  std::vector<std::shared_ptr<AbortSignal>> signals;
  {
    std::lock_guard guard(streams_mutex_);
    for (auto& [id, signal] : streams_) signals.push_back(signal);
  }
  // Outside the lock: a signal wakes its transfer.
  for (auto& signal : signals) signal->signal();
}

std::size_t ApiState::open_streams() const {
  std::lock_guard guard(streams_mutex_);
  return streams_.size();
}

std::string current_base(const ApiState& api) { return api.current_base(); }

std::string api_url(const ApiState& api, std::string_view path) { return api.current_base() + std::string(path); }

json server_info(const ApiState& api) {
  return json{{"base", api.current_base()}, {"defaultBase", config::default_origin}, {"fromEnv", api.from_env()}};
}

}  // namespace vexlo
