#pragma once
// Checkpoint restore: puts one project file back into the state a snapshot
// recorded before a write or an edit.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/app_state.h"
#include "workspace/snapshot.h"

namespace vexlo {

// Writes the snapshot's content back to `path`, or removes the file when
// there is no snapshot (the file did not exist before the change).
std::expected<void, std::string> restore_checkpoint(const OpenProject& project, std::string_view path,
                                                    const std::optional<Snapshot>& snapshot);

}  // namespace vexlo
