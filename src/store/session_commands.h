#pragma once
// The commands of the sessions store (sessions.h): the page's chats listed,
// loaded, saved, restored many at once, deleted and renamed, each in the
// bucket it names under the data folder.
#include <cstddef>

#include "command/command.h"

namespace vexlo {

// Sessions one call of sessions_restore saves at most.
inline constexpr std::size_t max_restore_sessions = 1'000;

CommandResult sessions_list(Invocation& in);
CommandResult session_load(Invocation& in);
CommandResult session_save(Invocation& in);
CommandResult session_delete(Invocation& in);
CommandResult session_rename(Invocation& in);
// Saves many sessions of one bucket as session_save saves one, each document
// whole, and writes the bucket's index once: sessions is an array of at most
// max_restore_sessions {id, meta, data}. Every id and meta, and the size the
// index would grow to, are checked before anything is written; a failed
// write stops the call, and what was written before it is in the index.
CommandResult sessions_restore(Invocation& in);

}  // namespace vexlo
