#pragma once
// Search across the sessions of one bucket, and the purge of everything a
// user keeps locally (every bucket folder and local document of a prefix).
#include <string_view>

#include "app/command.h"

namespace vexlo {

// Whether any string inside `value` contains `needle` (already folded by
// search_fold) once folded itself. Member names and everything under a member named
// "checkpoints" are not searched.
bool json_contains_text(const json& value, std::string_view needle);

CommandResult sessions_search(Invocation& in);
CommandResult sessions_purge(Invocation& in);

}  // namespace vexlo
