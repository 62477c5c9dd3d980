#pragma once
// Search across the sessions of one bucket, and the purge of everything a
// user keeps locally (every bucket folder and local document of a prefix).
// The purge removes each bucket holding it, as every change of a bucket is
// held: a save under way ends first, and a save after it makes a fresh
// bucket.
#include <string_view>

#include "command/command.h"

namespace vexlo {

// Whether any string inside `value` contains `needle` (already folded by
// search_fold) once folded itself. Member names and everything under a member named
// "checkpoints" are not searched.
bool json_contains_text(const json& value, std::string_view needle);

// Answers {hits, unread}: the ids of the bucket's chats whose title or
// document holds the query (newest first), and the chats whose document
// could not be searched ({id, title, error}, error naming the file and why:
// it cannot be read, does not parse, or is not there), which are never left
// out unseen.
CommandResult sessions_search(Invocation& in);
CommandResult sessions_purge(Invocation& in);

}  // namespace vexlo
