#pragma once
// The description of an open project (ProjectInfo), its git branch and its
// instructions file, and the blocking parts of project_open and project_files.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "workspace/app_state.h"

namespace vexlo {

// `.git` files and HEAD files are read up to this size.
inline constexpr std::size_t max_git_file_bytes = 64 * 1024;
// VEXLO.md is read up to this size, and answered cut to this many characters.
inline constexpr std::size_t max_instructions_bytes = 1'048'576;
inline constexpr std::size_t max_instructions_chars = 20'000;
// project_files lists at most this many entries, and reads at most this
// many names from the project's folders, those the ignore files leave out
// too, so that a folder of millions of names is not read whole. It takes
// at most max_project_files_time, however slow the ignore rules make each
// name, and lists what the walk reached by then.
inline constexpr std::size_t max_project_files = 8000;
inline constexpr std::size_t max_project_names = 100'000;
inline constexpr std::chrono::seconds max_project_files_time{20};

inline constexpr std::string_view instructions_file_name = "VEXLO.md";

namespace project_message {
inline constexpr std::string_view folder_not_found = "Klasör bulunamadı.";
inline constexpr std::string_view not_a_folder = "Seçilen yol bir klasör değil.";
inline constexpr std::string_view drive_root = "Bir sürücünün kökü proje olarak açılamaz; bir alt klasör seçin.";
inline constexpr std::string_view root_not_a_folder = "Proje yolu bir klasör değil.";
inline constexpr std::string_view dialog_closed = "Dialog kapandı.";
}  // namespace project_message

struct ProjectInfo {
  std::string key;
  std::string name;
  std::string path;
  std::optional<std::string> branch;
  bool has_instructions = false;
};

// {"key","name","path","branch","hasInstructions"}
json to_json(const ProjectInfo& info);

// Describes a project folder; never fails. Project input (.git files, HEAD)
// is opened without blocking, regular files only, up to max_git_file_bytes.
ProjectInfo describe_project(const std::filesystem::path& root);

// The branch named by `git_dir`/HEAD, "<7 digits> (detached)", or nothing.
std::optional<std::string> read_git_branch(const std::filesystem::path& git_dir);

// Checks a folder path text for opening; the canonical root or the message.
std::expected<std::filesystem::path, std::string> project_open_body(std::string_view path_text);

// The text of the project's VEXLO.md (byte-order marks dropped, cut to
// max_instructions_chars), or nothing when it is missing, outside the
// project, not a regular file, too large, unreadable or not UTF-8.
std::optional<std::string> read_project_instructions(const OpenProject& project);

// The project's entries as project-relative paths in walk order ("/" after a
// folder), at most max_project_files, from at most `max_names` names read
// within `time`.
std::vector<std::string> project_files_body(const OpenProject& project, std::size_t max_names = max_project_names,
                                            std::chrono::steady_clock::duration time = max_project_files_time);

}  // namespace vexlo
