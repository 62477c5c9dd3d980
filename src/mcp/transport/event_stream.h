#pragma once
// Incremental reader of a server-sent event stream: bytes in any pieces,
// message texts out as soon as their event is complete. Bytes that are not
// UTF-8 become U+FFFD; the result does not depend on how the bytes were cut.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class EventStreamReader {
 public:
  // Appends the data of every event completed by `bytes` whose type is
  // "message" and whose data is not empty, in order.
  void feed(std::string_view bytes, std::vector<std::string>& messages);

  // The id of the last completed event that named one, if any.
  const std::optional<std::string>& last_event_id() const { return last_event_id_; }
  // The last reconnection delay the stream named, if any.
  std::optional<std::chrono::milliseconds> retry() const { return retry_; }

 private:
  void line(std::string_view text, std::vector<std::string>& messages);

  std::string pending_utf8_;  // the start of an unfinished character
  std::string partial_line_;  // text after the last line feed
  std::string type_ = "message";
  std::string data_;
  std::optional<std::string> id_buffer_;  // the last id field read
  std::optional<std::string> last_event_id_;
  std::optional<std::chrono::milliseconds> retry_;
};

}  // namespace vexlo
