/*
 * Watches one folder through inotify, without blocking, for either renames into it or opens.
 * `names` drains whatever events are queued, adds the name of each named event to `names_`, and
 * returns everything gathered since construction.
 */
#include "support/file_events.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vexlo::test {

FileEvents::FileEvents(const std::filesystem::path& dir, FileEvent event)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  const std::uint32_t mask = event == FileEvent::moved_into ? IN_MOVED_TO : IN_OPEN;
  // A failed watch is a non-fatal test failure. The object is still made and simply sees nothing.
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), mask) < 0) ADD_FAILURE() << "cannot watch " << dir;
}

FileEvents::~FileEvents() { ::close(fd_); }

std::vector<std::string> FileEvents::names() {
  alignas(inotify_event) char buffer[16384];
  // Read until the non-blocking descriptor has nothing left.
  for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events on the folder itself carry no name and are skipped.
      if (event->len > 0) names_.emplace_back(event->name);
      // Each record is its header followed by `len` bytes of name, padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names_;
}

}  // namespace vexlo::test
