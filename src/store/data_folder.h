#pragma once
// The store's managed object (argument key `data`): the data folder, the
// locks of its documents (with the folder's own lock, which every write asks
// first) and the chat restores writing into it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vexlo {

class PathLocks;

class DataFolder {
 public:
  DataFolder(std::filesystem::path path, std::shared_ptr<PathLocks> documents);

  const std::filesystem::path& path() const { return path_; }
  // Serializes the writes of each document; shared with the objects that
  // write documents of their own (MCP's mcp.json, the shell's shell.json).
  PathLocks& documents() const { return *documents_; }
  const std::shared_ptr<PathLocks>& shared_documents() const { return documents_; }

  // The sessions_restore calls under way: each holds what this answers while
  // it writes. wait_for_restores waits until none does, or until `until`;
  // false when one still did then.
  std::shared_ptr<void> restore_begins();
  bool wait_for_restores(std::chrono::steady_clock::time_point until);

 private:
  const std::filesystem::path path_;
  const std::shared_ptr<PathLocks> documents_;

  std::mutex restores_mutex_;
  std::condition_variable restores_changed_;
  std::size_t restores_ = 0;
};

}  // namespace vexlo
