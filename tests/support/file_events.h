#pragma once
// What happens to the entries of one folder from the moment of
// construction, as the system tells it: the names of the entries one kind
// of event came for, read when asked.
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {

enum class FileEvent {
  moved_into,  // the target of a rename
  opened,      // an open of a file (or of the folder itself: no name)
};

class FileEvents {
 public:
  FileEvents(const std::filesystem::path& dir, FileEvent event);
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Every name so far, in the order of the events.
  std::vector<std::string> names();

 private:
  int fd_;
  std::vector<std::string> names_;
};

}  // namespace vexlo::test
