#pragma once
// The workspace's managed object (argument key `state`): the protected
// folders, the registry of open projects and the running commands.
#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs_at.h"
#include "workspace/command_stops.h"

namespace vexlo {

// An open project as every tool sees it (always handed out as a copy).
struct OpenProject {
  std::string key;
  std::filesystem::path root;  // canonical
  std::vector<std::filesystem::path> protected_dirs;
  // The folder that was opened: the tools work only while `root` still names
  // this very folder (not a link, not another folder put in its place).
  platform::FileIdentity root_id;
};

// The record of a project whose canonical root is `canonical_root`, with the
// identity its folder has now (none that any folder has, when it cannot be
// read or `canonical_root` is a link: then every tool refuses).
OpenProject make_open_project(const std::filesystem::path& canonical_root,
                              std::vector<std::filesystem::path> protected_dirs);

inline constexpr std::string_view no_project_message = "Açık bir proje yok. Önce bir klasör seçin.";
inline constexpr std::string_view project_not_open_message = "Bu oturumun proje klasörü açık değil.";

// "p" + 16 hex digits of FNV-1a 64 over the canonical path's bytes, not
// lower-cased: names that differ only in letter case are different folders
// here, and must never share a key (the tools of one would act on the other).
std::string project_key(const std::filesystem::path& canonical_root);

class AppState {
 public:
  explicit AppState(std::vector<std::filesystem::path> protected_dirs);

  const std::vector<std::filesystem::path>& protected_dirs() const { return protected_dirs_; }

  // Adds (or replaces) the project of a canonical root and makes it current.
  OpenProject register_project(const std::filesystem::path& canonical_root);
  // The project of `key`, or "Bu oturumun proje klasörü açık değil.".
  std::expected<OpenProject, std::string> session_project_dir(std::string_view key) const;
  // The project opened last, or "Açık bir proje yok. Önce bir klasör seçin.".
  std::expected<OpenProject, std::string> current_project() const;
  // The key and root of the project of `key`, or the refusal of session_project_dir.
  std::expected<std::pair<std::string, std::filesystem::path>, std::string> project_key_and_root(
      std::string_view key) const;
  // Nothing for an absent key; otherwise project_key_and_root.
  std::expected<std::optional<std::pair<std::string, std::filesystem::path>>, std::string> optional_project_root(
      const std::optional<std::string>& key) const;

  // The running commands and searches: each tool call's id with the kill
  // flag shared by its runs and tool_kill_command (see CommandStops).
  std::shared_ptr<std::atomic<bool>> start_command(std::string_view id) { return stops_.start(id); }
  void end_command(std::string_view id) { stops_.end(id); }
  void request_command_stop(std::string_view id) { stops_.request_stop(id); }
  // Raises the flag of every run (the page that started them is gone).
  void stop_all_commands() { stops_.stop_all(); }
  std::vector<std::string> command_ids() const { return stops_.ids(); }

 private:
  const std::vector<std::filesystem::path> protected_dirs_;

  mutable std::mutex projects_mutex_;
  std::optional<std::string> current_;
  std::map<std::string, OpenProject, std::less<>> projects_;

  CommandStops stops_;
};

}  // namespace vexlo
