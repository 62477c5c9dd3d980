#pragma once
// Files the user chose in a dialog (exports, backups), as opposed to the
// data-folder documents.
#include <expected>
#include <filesystem>
#include <string_view>

namespace vexlo::platform {

// Replaces the content of `path` with `data` through a temporary sibling
// file that is flushed and then renamed over the target, so a failed save
// leaves an existing file as it was. A new file gets mode 0666 less the
// umask; an existing file keeps its permission bits; a link to a file is
// followed and the file it names is replaced. The error is the errno value.
std::expected<void, int> replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace vexlo::platform
