#pragma once
// What the program and its reaper (vexlo-reaper, beside the program) say to
// each other. Every child process runs under a reaper of its own: the reaper
// starts the child, takes in every orphan of the child's tree, passes the
// child's end on and, asked to or once the program is gone, kills every
// process of the tree.
//
// The reaper's descriptors: 0 to 2 are the child's standard streams (handed
// on, then let go), reaper_control_fd the reaper's end of a stream socket
// from the program, reaper_status_fd the write end of a pipe to it. Over the
// control socket the program sends one launch request; its end of the socket
// (shut down or closed, also by the program's own end) asks for the kill.
// Over the status pipe the reaper answers the child's process id once it is
// forked, one start record once the child runs its program (or could not),
// later the child's exit record; it exits once the child has ended and no
// process of the tree is left. Should the reaper end first (a process of the
// tree may kill or stop it), the program ends what is left of the tree
// itself (orphans.h).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::platform {

// The reaper's file name, beside the running program (the build's target of
// the same name).
inline constexpr std::string_view reaper_program = "vexlo-reaper";

inline constexpr int reaper_control_fd = 3;
inline constexpr int reaper_status_fd = 4;
// The first descriptor above the reaper's own.
inline constexpr int reaper_first_free_fd = reaper_status_fd + 1;

// Most bytes of a launch request the reaper takes.
inline constexpr std::uint32_t reaper_request_max_bytes = 64u << 20;

struct ReaperRequest {
  std::vector<std::string> argv;  // the program first
  std::vector<std::string> env;   // "NAME=value" entries, exactly the child's
  // The program is looked up in the PATH of the reaper's own environment
  // (the running program's) when it holds no "/".
  bool search_path = false;
  // Once the child has ended and no process of its session is alive, the
  // rest of the tree is killed without waiting to be asked.
  bool end_with_session = false;
};

// The request as its bytes: a 4-byte length of what follows, then the
// fields (numbers little-endian).
std::string encode_reaper_request(const ReaperRequest& request);
// The fields that follow the length; fails on anything malformed.
std::expected<ReaperRequest, std::string> decode_reaper_request(std::string_view body);

// One record on the status pipe (written whole in one write).
struct ReaperRecord {
  enum Kind : std::int32_t { started = 1, failed = 2, exited = 3, forked = 4 };
  std::int32_t kind = 0;
  // forked, started: the child's process id; failed: the errno value of the
  // start; exited: the exit code, or 0 when `b` holds the signal that ended
  // it.
  std::int32_t a = 0;
  std::int32_t b = 0;
};
inline constexpr std::size_t reaper_record_bytes = 12;

std::string encode_reaper_record(const ReaperRecord& record);
// Takes whole records off the front of `bytes`.
std::vector<ReaperRecord> take_reaper_records(std::string& bytes);

}  // namespace vexlo::platform
