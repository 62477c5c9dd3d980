#include "app/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "base/text.h"

namespace vexlo {

struct ThreadPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;  // started and not ended
  std::size_t idle = 0;
  std::size_t max_threads = 0;
  bool stopping = false;
};

namespace {
// An idle thread ends after this long without work.
constexpr auto idle_lifetime = std::chrono::seconds(20);

// Runs `first`, then queued jobs until the thread has been idle too long.
void worker(const std::shared_ptr<ThreadPool::Shared>& s, std::function<void()> first) {
  first();
  first = nullptr;
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (!s->jobs.empty()) {
      auto job = std::move(s->jobs.front());
      s->jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (s->stopping) break;
    ++s->idle;
    const bool woke = s->wake.wait_for(lock, idle_lifetime, [&] { return !s->jobs.empty() || s->stopping; });
    --s->idle;
    if (!woke) break;
  }
  --s->threads;
}
}  // namespace

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ThreadPool::ThreadPool(std::size_t max_threads, ThreadStarter start)
    : shared_(std::make_shared<Shared>()), start_(std::move(start)) {
  shared_->max_threads = max_threads;
}

ThreadPool::~ThreadPool() {
  std::lock_guard guard(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

std::expected<void, std::string> ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard guard(shared_->mutex);
    if (shared_->idle > shared_->jobs.size()) {
      shared_->jobs.push_back(std::move(job));
      shared_->wake.notify_one();
      return {};
    }
    if (shared_->threads >= shared_->max_threads) {
      return std::unexpected(fill(pool_full_message, {to_text(static_cast<unsigned long long>(shared_->max_threads))}));
    }
    ++shared_->threads;
  }
  try {
    start_([s = shared_, job = std::move(job)]() mutable { worker(s, std::move(job)); });
    return {};
  } catch (const std::system_error& e) {
    std::lock_guard guard(shared_->mutex);
    --shared_->threads;
    return std::unexpected("İç hata: " + os_error_text(e.code().value()));
  } catch (const std::exception& e) {
    std::lock_guard guard(shared_->mutex);
    --shared_->threads;
    return std::unexpected(std::string("İç hata: ") + e.what());
  }
}

Runtime::Runtime(RuntimeLimits limits)
    : tasks_(limits.task_threads, limits.start), blocking_(limits.blocking_threads, limits.start) {}

CommandResult Runtime::run_blocking(std::function<CommandResult()> body) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  auto submitted = blocking_.submit([promise, body = std::move(body)] {
    try {
      promise->set_value(body());
    } catch (const std::exception& e) {
      promise->set_value(std::unexpected(json(std::string("İç hata: ") + e.what())));
    } catch (...) {
      promise->set_value(std::unexpected(json("İç hata: unknown failure")));
    }
  });
  if (!submitted) return std::unexpected(json(std::move(submitted.error())));
  return future.get();
}

}  // namespace vexlo
