#pragma once
// Folder trees deeper than the system's path length allows: made and removed
// name by name from open folders, never through a full path.
#include <cstddef>
#include <filesystem>
#include <string>

namespace vexlo::test {

// Makes `levels` folders named `name`, each inside the one before, starting
// in the existing folder `root`. With a non-empty `level_text`, every folder
// of the chain also holds "f.txt" with that text; the deepest holds
// "leaf.txt" with "leaf needle\n".
void make_folder_chain(const std::filesystem::path& root, std::size_t levels, const std::string& name,
                       const std::string& level_text = "");

// Removes `path` with everything below it, however deep.
void remove_tree(const std::filesystem::path& path);

}  // namespace vexlo::test
