#include "command/runtime.h"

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
  std::deque<Job> jobs;
  std::size_t threads = 0;  // started and not ended
  std::size_t idle = 0;
  std::size_t max_threads = 0;
  std::size_t reserve = 0;
  std::size_t counted = 0;  // ordinary and outside jobs queued or running
  std::size_t outside = 0;  // outside jobs queued or running
  std::size_t max_outside = 0;
  std::size_t file_tools = 0;  // file tool jobs queued or running
  std::size_t max_file_tools = 0;
  bool stopping = false;
};

namespace {
// Whether a job counts among the pool's max_threads.
bool counts_in_share(JobKind kind) { return kind == JobKind::ordinary || kind == JobKind::outside; }

// An idle thread ends after this long without work.
constexpr auto idle_lifetime = std::chrono::seconds(20);

// Under the lock: the next queued job, waiting for one while idle; false
// when the thread has been idle too long or the pool stops.
bool next_job(ThreadPool::Shared& s, std::unique_lock<std::mutex>& lock, ThreadPool::Job& job) {
  for (;;) {
    if (!s.jobs.empty()) {
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
      return true;
    }
    if (s.stopping) return false;
    ++s.idle;
    const bool woke = s.wake.wait_for(lock, idle_lifetime, [&] { return !s.jobs.empty() || s.stopping; });
    --s.idle;
    if (!woke) return false;
  }
}

// Runs `job`, then queued jobs until the thread has been idle too long. A
// job stops counting only once it has run, under the same lock that makes
// its thread idle again.
void worker(const std::shared_ptr<ThreadPool::Shared>& s, ThreadPool::Job job) {
  std::unique_lock lock(s->mutex, std::defer_lock);
  for (;;) {
    job.run();
    job.run = nullptr;
    lock.lock();
    if (counts_in_share(job.kind)) --s->counted;
    if (job.kind == JobKind::outside) --s->outside;
    if (job.kind == JobKind::file_tool) --s->file_tools;
    if (!next_job(*s, lock, job)) break;
    lock.unlock();
  }
  --s->threads;
}
}  // namespace

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ThreadPool::ThreadPool(std::size_t max_threads, ThreadStarter start, std::size_t max_outside, std::size_t reserve,
                       std::size_t max_file_tools)
    : shared_(std::make_shared<Shared>()), start_(std::move(start)) {
  shared_->max_threads = max_threads;
  shared_->max_outside = max_outside;
  shared_->reserve = reserve;
  shared_->max_file_tools = max_file_tools;
}

ThreadPool::~ThreadPool() {
  std::lock_guard guard(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

std::expected<void, std::string> ThreadPool::submit(std::function<void()> job, JobKind kind,
                                                    std::string_view outside_full) {
  const bool counted = counts_in_share(kind);
  const bool outside = kind == JobKind::outside;
  const bool file_tool = kind == JobKind::file_tool;
  const auto full = [](std::size_t threads) -> std::expected<void, std::string> {
    return std::unexpected(fill(pool_full_message, {to_text(static_cast<unsigned long long>(threads))}));
  };
  {
    std::lock_guard guard(shared_->mutex);
    if (outside && shared_->outside >= shared_->max_outside) return std::unexpected(std::string(outside_full));
    if (file_tool && shared_->file_tools >= shared_->max_file_tools) return full(shared_->max_file_tools);
    if (counted && shared_->counted >= shared_->max_threads) return full(shared_->max_threads);
    const auto take_place = [&] {
      if (counted) ++shared_->counted;
      if (outside) ++shared_->outside;
      if (file_tool) ++shared_->file_tools;
    };
    if (shared_->idle > shared_->jobs.size()) {
      take_place();
      shared_->jobs.push_back(Job{std::move(job), kind});
      shared_->wake.notify_one();
      return {};
    }
    // Reserved jobs may have taken threads of the share too.
    const std::size_t all = shared_->max_threads + shared_->reserve;
    if (shared_->threads >= all) return full(counted ? shared_->max_threads : all);
    ++shared_->threads;
    take_place();
  }
  const auto not_started = [&](std::string message) -> std::expected<void, std::string> {
    std::lock_guard guard(shared_->mutex);
    --shared_->threads;
    if (counted) --shared_->counted;
    if (outside) --shared_->outside;
    if (file_tool) --shared_->file_tools;
    return std::unexpected(std::move(message));
  };
  try {
    start_([s = shared_, job = Job{std::move(job), kind}]() mutable { worker(s, std::move(job)); });
    return {};
  } catch (const std::system_error& e) {
    return not_started("İç hata: " + os_error_text(e.code().value()));
  } catch (const std::exception& e) {
    return not_started(std::string("İç hata: ") + e.what());
  }
}

Runtime::Runtime(RuntimeLimits limits)
    : tasks_(limits.task_threads, limits.start),
      blocking_(limits.blocking_threads, limits.start, limits.outside_jobs, limits.blocking_reserve,
                limits.file_tool_jobs) {}

namespace {
// `body` as a job that answers `promise`, a throw as "İç hata: " + its text.
std::function<void()> answering(std::function<CommandResult()> body,
                                const std::shared_ptr<std::promise<CommandResult>>& promise) {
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

CommandResult answer_of(std::expected<void, std::string> submitted, std::future<CommandResult>& future) {
  if (!submitted) return std::unexpected(json(std::move(submitted.error())));
  return future.get();
}
}  // namespace

CommandResult Runtime::run_job(std::function<CommandResult()> body, JobKind kind, std::string_view busy) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  return answer_of(blocking_.submit(answering(std::move(body), promise), kind, busy), future);
}

CommandResult Runtime::run_blocking(std::function<CommandResult()> body) {
  return run_job(std::move(body), JobKind::ordinary, {});
}

CommandResult Runtime::run_outside(std::function<CommandResult()> body, std::string_view busy) {
  return run_job(std::move(body), JobKind::outside, busy);
}

CommandResult Runtime::run_reserved(std::function<CommandResult()> body) {
  return run_job(std::move(body), JobKind::reserved, {});
}

CommandResult Runtime::run_file_tool(std::function<CommandResult()> body) {
  return run_job(std::move(body), JobKind::file_tool, {});
}

}  // namespace vexlo
