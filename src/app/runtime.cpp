#include "app/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace vexlo {

struct ThreadPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {
// An idle thread ends after this long without work.
constexpr auto idle_lifetime = std::chrono::seconds(20);

void worker(const std::shared_ptr<ThreadPool::Shared>& s);
}  // namespace

ThreadPool::ThreadPool() : shared_(std::make_shared<Shared>()) {}

ThreadPool::~ThreadPool() {
  std::lock_guard guard(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void ThreadPool::submit(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard guard(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    if (shared_->idle >= shared_->jobs.size()) {
      shared_->wake.notify_one();
    } else {
      start_thread = true;
    }
  }
  if (start_thread) std::thread([s = shared_] { worker(s); }).detach();
}

namespace {
void worker(const std::shared_ptr<ThreadPool::Shared>& s) {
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
    if (s->stopping) return;
    ++s->idle;
    const bool woke = s->wake.wait_for(lock, idle_lifetime, [&] { return !s->jobs.empty() || s->stopping; });
    --s->idle;
    if (!woke) return;
  }
}
}  // namespace

CommandResult Runtime::run_blocking(std::function<CommandResult()> body) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  blocking_.submit([promise, body = std::move(body)] {
    try {
      promise->set_value(body());
    } catch (const std::exception& e) {
      promise->set_value(std::unexpected(json(std::string("İç hata: ") + e.what())));
    } catch (...) {
      promise->set_value(std::unexpected(json("İç hata: unknown failure")));
    }
  });
  return future.get();
}

}  // namespace vexlo
