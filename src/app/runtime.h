#pragma once
// The asynchronous runtime: a task pool for asynchronous commands and a
// blocking pool for their long file, process and network work. Both grow
// when every thread is busy, so calls that wait long never starve others, up
// to a cap; a pool that is full, or whose new thread the system refuses,
// refuses the job with a message instead.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command.h"

namespace vexlo {

// Starts a detached thread running `body`; throws std::system_error when the
// system refuses one. Tests pass their own.
using ThreadStarter = std::function<void(std::function<void()> body)>;
void start_detached_thread(std::function<void()> body);

inline constexpr std::size_t max_task_threads = 256;
inline constexpr std::size_t max_blocking_threads = 64;
// The refusal of a full pool; {} is its number of threads.
inline constexpr std::string_view pool_full_message =
    "Aynı anda çalışabilecek iş sayısına ({}) ulaşıldı; biri bitince yeniden deneyin.";

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads, ThreadStarter start = start_detached_thread);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `job` on an idle thread, or on a new one. When all `max_threads`
  // are busy the job is refused with pool_full_message, and when the system
  // refuses a new thread with "İç hata: " and the system's text; a refused
  // job is dropped without running.
  std::expected<void, std::string> submit(std::function<void()> job);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  ThreadStarter start_;
};

struct RuntimeLimits {
  std::size_t task_threads = max_task_threads;
  std::size_t blocking_threads = max_blocking_threads;
  ThreadStarter start = start_detached_thread;
};

class Runtime {
 public:
  explicit Runtime(RuntimeLimits limits = {});

  // Runs `task` on the task pool; the pool's refusal when it cannot (the
  // task has not run then, and the caller answers for it).
  std::expected<void, std::string> spawn(std::function<void()> task) { return tasks_.submit(std::move(task)); }

  // Runs `body` as one job on the blocking pool and waits for it. A body that
  // throws answers "İç hata: " followed by what it threw; a refused job
  // answers the pool's refusal.
  CommandResult run_blocking(std::function<CommandResult()> body);

 private:
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace vexlo
