#pragma once
// The asynchronous runtime: a task pool for asynchronous commands and a
// blocking pool for their long file, process and network work. Both grow
// when every thread is busy, so calls that wait long never starve others, up
// to a cap; a pool that is full, or whose new thread the system refuses,
// refuses the job with a message instead. Beyond its cap the blocking pool
// keeps a reserve of threads for short jobs that must always run (the file
// tools, the MCP screen's own commands), so that no number of commands and
// tool calls that wait long can shut them out. The file tools may take only
// part of it, as a search of a large tree runs long.
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "command/command.h"

namespace vexlo {

// Starts a detached thread running `body`; throws std::system_error when the
// system refuses one. Tests pass their own.
using ThreadStarter = std::function<void(std::function<void()> body)>;
void start_detached_thread(std::function<void()> body);

inline constexpr std::size_t max_task_threads = 256;
inline constexpr std::size_t max_blocking_threads = 64;
// Threads of the blocking pool beyond max_blocking_threads that only reserved
// jobs may take.
inline constexpr std::size_t blocking_reserve_threads = 16;
// Jobs that wait on outside servers (the tool calls of MCP servers, which may
// hold a call for minutes) hold at most this many of the blocking pool's
// threads together, so that the other commands find one too.
inline constexpr std::size_t max_outside_jobs = 48;
static_assert(max_outside_jobs < max_blocking_threads);
// The jobs of the file tools (whose searches of a large tree may run long)
// hold at most this many threads of the blocking pool together, so that
// whatever else holds its threads the other reserved jobs always find the
// rest of the reserve. The page runs one tool at a time.
inline constexpr std::size_t max_file_tool_jobs = 12;
static_assert(max_file_tool_jobs < blocking_reserve_threads);
// The refusal of a full pool; {} is its number of threads.
inline constexpr std::string_view pool_full_message =
    "Aynı anda çalışabilecek iş sayısına ({}) ulaşıldı; biri bitince yeniden deneyin.";

// Which threads of a pool a job may take.
enum class JobKind {
  ordinary,   // one of the pool's max_threads
  outside,    // the same, and one of the max_outside of jobs that wait on outside servers
  reserved,   // any thread, the reserve's included
  file_tool,  // the same, and one of the max_file_tools of the file tools' jobs
};

class ThreadPool {
 public:
  // `max_outside`: how many threads the outside jobs may hold together (by
  // default as many as the pool has); `reserve`: how many threads beyond
  // `max_threads` only reserved and file tool jobs may take;
  // `max_file_tools`: how many threads the file tool jobs may hold together.
  explicit ThreadPool(std::size_t max_threads, ThreadStarter start = start_detached_thread,
                      std::size_t max_outside = std::numeric_limits<std::size_t>::max(), std::size_t reserve = 0,
                      std::size_t max_file_tools = std::numeric_limits<std::size_t>::max());
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `job` on an idle thread, or on a new one. An ordinary or outside job
  // counts among the pool's `max_threads` from now until it has run; when
  // they are all counted, or every thread the job may take is busy, it is
  // refused with pool_full_message (naming the threads it may take), and
  // when the system refuses a new thread with "İç hata: " and the system's
  // text; a refused job is dropped without running. An outside job also
  // counts among the outside jobs; when `max_outside` of them are counted it
  // is refused with `outside_full`. A file tool job counts among the file
  // tool jobs; when `max_file_tools` of them are counted it is refused with
  // pool_full_message naming that many.
  std::expected<void, std::string> submit(std::function<void()> job, JobKind kind = JobKind::ordinary,
                                          std::string_view outside_full = {});

  struct Job {
    std::function<void()> run;
    JobKind kind = JobKind::ordinary;
  };
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  ThreadStarter start_;
};

struct RuntimeLimits {
  std::size_t task_threads = max_task_threads;
  std::size_t blocking_threads = max_blocking_threads;
  ThreadStarter start = start_detached_thread;
  std::size_t outside_jobs = max_outside_jobs;
  std::size_t blocking_reserve = blocking_reserve_threads;
  std::size_t file_tool_jobs = max_file_tool_jobs;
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
  // The same for a body that waits on an outside server: such bodies hold at
  // most `outside_jobs` threads of the blocking pool together; past that the
  // body is refused at once with `busy`, without taking a thread.
  CommandResult run_outside(std::function<CommandResult()> body, std::string_view busy);
  // The same for a short body that must always run: it may take the blocking
  // pool's reserve (the MCP screen's commands).
  CommandResult run_reserved(std::function<CommandResult()> body);
  // The same for a file tool's body, which may take the reserve too, but
  // with the other file tools' at most `file_tool_jobs` threads.
  CommandResult run_file_tool(std::function<CommandResult()> body);

 private:
  CommandResult run_job(std::function<CommandResult()> body, JobKind kind, std::string_view busy);

  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace vexlo
