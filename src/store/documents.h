#pragma once
// The page's settings, allow list and local documents: opaque JSON values.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/command.h"

namespace vexlo {

// local/<key>.json under the data folder, or "Geçersiz kimlik.".
std::expected<std::filesystem::path, std::string> local_doc_path(const std::filesystem::path& data_dir,
                                                                 std::string_view key);

CommandResult settings_read(Invocation& in);
CommandResult settings_write(Invocation& in);
CommandResult allowlist_read(Invocation& in);
CommandResult allowlist_write(Invocation& in);
CommandResult local_doc_read(Invocation& in);
CommandResult local_doc_write(Invocation& in);
// The answer of a command that puts a document aside: the name it now has,
// or null when nothing was put aside; the writer's message when it could
// not be moved.
CommandResult aside_answer(std::expected<std::optional<std::filesystem::path>, std::string> aside);

// Puts a stored document of the page that cannot be read (`document`
// "settings", "allowlist", or "local" with its `key`) aside as
// "<name>.invalid-<unix time>", so that it reads as absent and takes writes
// again: the name it now has; null when it reads as a document (it stays)
// or is not there.
CommandResult document_set_aside(Invocation& in);

}  // namespace vexlo
