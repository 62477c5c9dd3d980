#pragma once
// The asynchronous runtime: a task pool for asynchronous commands and a
// blocking pool for their long file, process and network work. Both grow
// when every thread is busy, so calls that wait long never starve others.
#include <functional>
#include <memory>

#include "app/command.h"

namespace vexlo {

class ThreadPool {
 public:
  ThreadPool();
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class Runtime {
 public:
  void spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

  // Runs `body` as one job on the blocking pool and waits for it. A body that
  // throws answers "İç hata: " followed by what it threw.
  CommandResult run_blocking(std::function<CommandResult()> body);

 private:
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace vexlo
