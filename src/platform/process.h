#pragma once
// Process-wide settings and the immediate end of the process.
namespace vexlo::platform {

// Ignores SIGPIPE: a closed pipe becomes a write error, never a signal.
void ignore_sigpipe();

// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts
// later) and starts a thread that calls `on_signal` when one arrives.
void handle_termination_signals(void (*on_signal)(int signal, void* context), void* context);

// Ends the process at once with `code`, running no destructors.
[[noreturn]] void terminate_process(int code);

}  // namespace vexlo::platform
