#pragma once
// Process-wide settings and the immediate end of the process.
#include <cstddef>
#include <functional>

namespace vexlo::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread cannot be created.
bool run_with_stack(std::size_t stack_bytes, std::function<void()> body);

// Ignores SIGPIPE: a closed pipe becomes a write error, never a signal.
void ignore_sigpipe();

// Catches SIGTERM and SIGINT, in whichever thread they arrive, and calls
// `on_signal` for each on a thread of its own.
void handle_termination_signals(void (*on_signal)(int signal, void* context), void* context);

// Names the calling thread as the system shows it (/proc/PID/task/TID/comm;
// at most 15 bytes are kept).
void name_this_thread(const char* name);

// Ends the process at once with `code`, running no destructors.
[[noreturn]] void terminate_process(int code);

}  // namespace vexlo::platform
