#pragma once
// The keeper of a program opened for the user (a browser for a link): a
// subreaper standing between this program and the opened one, which takes
// in what the opened program leaves running (platform/opener.cpp). It runs
// as vexlo-reaper started with `keeper_argument` and the opened program's
// id, so that it holds nothing of the program that opened it (its memory,
// its descriptors, its signal handlers), for as long as the opened program
// or what it left running lives.

namespace vexlo::platform {

// What vexlo-reaper is given first to run as a keeper.
inline constexpr const char* keeper_argument = "--keep";

// Reaps every child of the calling process (a subreaper) until none is
// left, then ends it: with the exit code of `program` (128 + the signal
// that ended it), 0 if it was not among them. Only calls safe after a fork
// of a threaded program.
[[noreturn]] void keep_until_all_ended(int program);

}  // namespace vexlo::platform
