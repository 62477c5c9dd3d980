#pragma once
// Process-wide settings and the immediate end of the process.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread cannot be created.
bool run_with_stack(std::size_t stack_bytes, std::function<void()> body);

// Ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or past the
// file-size limit (ulimit -f) fails with its error (EPIPE, EFBIG) instead of
// ending the process. Children get every signal back at its default.
void ignore_write_signals();

// Catches SIGTERM, SIGINT and SIGHUP (unless the process was started with
// SIGHUP ignored), in whichever thread they arrive, and calls `on_signal`
// for each on a thread of its own; then lets in those the calling thread
// blocked (a launcher that became this program blocks them until it is
// ready, so that none sent meanwhile ends it unheard).
//
// It also catches SIGTRAP, with which a library's fatal error ends the
// process (GLib's g_error): the thread that raised it never goes on (it
// waits there for the end), and `on_signal` is called with SIGTRAP on the
// same thread as the others, so the program can still end in order. The
// process ends with code 0 trap_exit_bound after the trap in any case,
// whatever the stopped thread holds (the orderly end may wait for it).
void handle_termination_signals(void (*on_signal)(int signal, void* context), void* context);
// The number of SIGTRAP, as `on_signal` receives it.
extern const int trap_signal;
// The most the end after SIGTRAP takes.
inline constexpr std::chrono::seconds trap_exit_bound{3};
// True once one of them has been sent to this process: from the moment it
// is sent for a thread that blocks them (block_termination_signals), and
// otherwise from the moment a thread catches it (before `on_signal` runs).
bool termination_requested();
// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (other threads catch them),
// so that termination_requested() there sees one still on its way. Kept
// across exec: a launcher blocks them before it becomes the program.
void block_termination_signals();
// Lets them in again in the calling thread (a pending one is taken now).
void unblock_termination_signals();
// From now on SIGTERM, SIGINT and SIGHUP end the process by their default
// action (one ignored from the start stays ignored), and the calling thread
// lets them in: a program that has failed and has nothing left to save
// ends when asked, by the signal, rather than as a quit that went well. So
// does one caught before and not handled yet.
void end_on_termination_signals();
// Lets them in for its life where the calling thread blocks them, then
// blocks them again: a wait on another program that this process would end
// by, if asked to end meanwhile (a pending one is taken at once).
class TerminationSignalsLetIn {
 public:
  TerminationSignalsLetIn();
  ~TerminationSignalsLetIn();
  TerminationSignalsLetIn(const TerminationSignalsLetIn&) = delete;
  TerminationSignalsLetIn& operator=(const TerminationSignalsLetIn&) = delete;

 private:
  bool were_blocked_ = false;
};

// Names the calling thread as the system shows it (/proc/PID/task/TID/comm;
// at most 15 bytes are kept).
void name_this_thread(const char* name);

// Replaces this process with `program` run with `args` (the first is the
// name it is given), in the same environment. Returns only when that fails,
// with the errno value.
int replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// Ends the process at once with `code`, running no destructors. Its memory
// goes to a keeper process first (sharing it, holding none of its files),
// which lets go of it once this process is gone: whoever waits for this
// process sees it end without the system's take-down of that memory, which
// takes a process of much memory a while on a busy machine.
[[noreturn]] void terminate_process(int code);

// Writes `text` to standard error past its buffer and its lock, and only
// where that cannot block (a pipe no one reads, full): a word from a thread
// that must not wait on another that holds the stream. False when nothing
// was written.
bool write_error_without_waiting(std::string_view text);

}  // namespace vexlo::platform
