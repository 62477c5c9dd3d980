/*
 * Runs jobs on two growing thread pools and turns a blocking body into a CommandResult the caller
 * waits for. submit and submit_outside go through submit_job, which either queues the job for an
 * idle worker or counts a new thread and starts it with the pool's starter. Each worker runs its
 * first job, then takes queued ones through next_job until it idles out. Pool and workers share
 * one Shared under its mutex. The workers hold it by shared_ptr, so it stays alive after the pool
 * is destroyed.
 */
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

// Every member is read and written only under `mutex`; `idle` counts threads waiting in next_job,
// and submit_job compares it with the queue length.
struct ThreadPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::size_t threads = 0;  // started and not ended
  std::size_t idle = 0;
  std::size_t max_threads = 0;
  std::size_t outside = 0;  // outside jobs queued or running
  std::size_t max_outside = 0;
  bool stopping = false;
};

namespace {
// An idle thread ends after this long without work.
constexpr auto idle_lifetime = std::chrono::seconds(20);

// Under the lock: the next queued job, waiting for one while idle; false
// when the thread has been idle too long or the pool stops.
bool next_job(ThreadPool::Shared& s, std::unique_lock<std::mutex>& lock, ThreadPool::Job& job) {
  for (;;) {
    // Queued jobs are taken before `stopping` is checked, so jobs queued before the pool was
    // destroyed still run.
    if (!s.jobs.empty()) {
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
      return true;
    }
    if (s.stopping) return false;
    ++s.idle;
    // With the predicate, wait_for returns false only when the time ran out with nothing queued
    // and no stop, so a spurious wake-up does not end the thread.
    const bool woke = s.wake.wait_for(lock, idle_lifetime, [&] { return !s.jobs.empty() || s.stopping; });
    --s.idle;
    if (!woke) return false;
  }
}

// Runs `job`, then queued jobs until the thread has been idle too long. An
// outside job stops counting only once it has run, under the same lock that
// makes its thread idle again.
void worker(const std::shared_ptr<ThreadPool::Shared>& s, ThreadPool::Job job) {
  std::unique_lock lock(s->mutex, std::defer_lock);
  for (;;) {
    job.run();
    // Destroys the finished job's captures before the lock is taken, so their destructors never
    // run under the pool's mutex.
    job.run = nullptr;
    lock.lock();
    if (job.outside) --s->outside;
    if (!next_job(*s, lock, job)) break;
    lock.unlock();
  }
  // next_job returned false with the lock held, so the thread count drops under it; the lock is
  // released when the worker returns.
  --s->threads;
}
}  // namespace

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ThreadPool::ThreadPool(std::size_t max_threads, ThreadStarter start, std::size_t max_outside)
    : shared_(std::make_shared<Shared>()), start_(std::move(start)) {
  shared_->max_threads = max_threads;
  shared_->max_outside = max_outside;
}

// Wakes idle workers so they end; it does not wait for them, and busy workers finish on the Shared
// they hold.
ThreadPool::~ThreadPool() {
  std::lock_guard guard(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

std::expected<void, std::string> ThreadPool::submit(std::function<void()> job) {
  return submit_job(Job{std::move(job), false}, {});
}

std::expected<void, std::string> ThreadPool::submit_outside(std::function<void()> job, std::string_view outside_full) {
  return submit_job(Job{std::move(job), true}, outside_full);
}

std::expected<void, std::string> ThreadPool::submit_job(Job job, std::string_view outside_full) {
  const bool outside = job.outside;
  {
    std::lock_guard guard(shared_->mutex);
    if (outside && shared_->outside >= shared_->max_outside) return std::unexpected(std::string(outside_full));
    // Each queued job already claims one idle thread, so only an idle count above the queue length
    // leaves one free: with idle 2 and 1 job queued this job is queued, with idle 1 and 1 queued a
    // new thread starts.
    if (shared_->idle > shared_->jobs.size()) {
      if (outside) ++shared_->outside;
      shared_->jobs.push_back(std::move(job));
      shared_->wake.notify_one();
      return {};
    }
    if (shared_->threads >= shared_->max_threads) {
      return std::unexpected(fill(pool_full_message, {to_text(static_cast<unsigned long long>(shared_->max_threads))}));
    }
    // The counts rise before the thread starts, outside the lock, so concurrent submits already
    // see the cap; not_started takes them back if starting throws.
    ++shared_->threads;
    if (outside) ++shared_->outside;
  }
  const auto not_started = [&](std::string message) -> std::expected<void, std::string> {
    std::lock_guard guard(shared_->mutex);
    --shared_->threads;
    if (outside) --shared_->outside;
    return std::unexpected(std::move(message));
  };
  try {
    start_([s = shared_, job = std::move(job)]() mutable { worker(s, std::move(job)); });
    return {};
  } catch (const std::system_error& e) {
    return not_started("İç hata: " + os_error_text(e.code().value()));
  } catch (const std::exception& e) {
    return not_started(std::string("İç hata: ") + e.what());
  }
}

Runtime::Runtime(RuntimeLimits limits)
    : tasks_(limits.task_threads, limits.start),
      blocking_(limits.blocking_threads, limits.start, limits.outside_jobs) {}

namespace {
// `body` as a job that answers `promise`, a throw as "İç hata: " + its text.
std::function<void()> answering(std::function<CommandResult()> body,
                                const std::shared_ptr<std::promise<CommandResult>>& promise) {
  // The promise sits in a shared_ptr because std::function needs a copyable callable and
  // std::promise can only be moved.
  return [promise, body = std::move(body)] {
    try {
      promise->set_value(body());
    } catch (const std::exception& e) {
      promise->set_value(std::unexpected(json(std::string("İç hata: ") + e.what())));
    } catch (...) {
      promise->set_value(std::unexpected(json("İç hata: unknown failure")));
    }
  };
}

// A refused job is dropped without running and never sets the promise, so the refusal is returned
// at once instead of waiting on `future`.
CommandResult answer_of(std::expected<void, std::string> submitted, std::future<CommandResult>& future) {
  if (!submitted) return std::unexpected(json(std::move(submitted.error())));
  return future.get();
}
}  // namespace

CommandResult Runtime::run_blocking(std::function<CommandResult()> body) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  return answer_of(blocking_.submit(answering(std::move(body), promise)), future);
}

CommandResult Runtime::run_outside(std::function<CommandResult()> body, std::string_view busy) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  return answer_of(blocking_.submit_outside(answering(std::move(body), promise), busy), future);
}

}  // namespace vexlo
