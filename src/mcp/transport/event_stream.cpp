/*
 * Turns stream bytes into lines and folds each line into the current event, emitting its data when
 * a blank line completes it. feed decodes UTF-8, keeping an unfinished character in pending_utf8_,
 * and keeps text after the last line feed in partial_line_ for the next call. line updates type_,
 * data_, id_buffer_ and retry_. Calls must follow stream order, since this state carries across
 * them.
 */
#include "mcp/transport/event_stream.h"

#include <limits>

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {
namespace {

// The value of a field line after its name and colon, without one leading space.
std::string_view field_value(std::string_view line, std::size_t name_length) {
  std::string_view value = line.substr(name_length);
  if (value.starts_with(' ')) value.remove_prefix(1);
  return value;
}

std::optional<std::chrono::milliseconds> parse_retry(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  using Rep = std::chrono::milliseconds::rep;
  Rep value = 0;
  for (char c : digits) {
    // Saturates instead of overflowing: once value*10+9 might pass the maximum, the delay becomes
    // milliseconds::max().
    if (value > (std::numeric_limits<Rep>::max() - 9) / 10) return std::chrono::milliseconds::max();
    value = value * 10 + (c - '0');
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

void EventStreamReader::feed(std::string_view bytes, std::vector<std::string>& messages) {
  // Whole characters need no decoding; anything else goes through the decoder.
  std::string decoded;
  // Valid bytes with nothing pending are used as they stand, skipping a copy.
  const bool whole = pending_utf8_.empty() && is_valid_utf8(bytes);
  if (!whole) decoded = decode_utf8_chunk(pending_utf8_, bytes);
  const std::string_view view = whole ? bytes : std::string_view(decoded);
  std::size_t start = 0;
  for (std::size_t lf = view.find('\n'); lf != std::string_view::npos; lf = view.find('\n', start)) {
    // A line lying wholly inside this chunk is parsed from the view without copying.
    if (partial_line_.empty()) {
      line(view.substr(start, lf - start), messages);
    } else {
      partial_line_.append(view.substr(start, lf - start));
      line(partial_line_, messages);
      partial_line_.clear();
    }
    start = lf + 1;
  }
  partial_line_.append(view.substr(start));
}

void EventStreamReader::line(std::string_view text, std::vector<std::string>& messages) {
  // A carriage return and line feed count as one line feed.
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.empty()) {
    // The blank line that completes an event.
    if (id_buffer_) last_event_id_ = id_buffer_;
    if (type_ == "message" && !data_.empty()) messages.push_back(std::move(data_));
    // A moved-from string is unspecified, so it is cleared explicitly.
    data_.clear();
    type_ = "message";
    return;
  }
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.starts_with("data:")) {
    if (!data_.empty()) data_.push_back('\n');
    // Only one space is dropped: "data:  x" gives " x".
    data_.append(field_value(text, 5));
  } else if (text.starts_with("event:")) {
    type_ = std::string(trim_white_space(text.substr(6)));
  } else if (text.starts_with("id:")) {
    const std::string_view id = field_value(text, 3);
    // An id containing NUL is ignored, and the previous id stays.
    if (id.find('\0') == std::string_view::npos) id_buffer_ = std::string(id);
  } else if (text.starts_with("retry:")) {
    // Malformed digits leave the earlier delay in place.
    if (auto delay = parse_retry(field_value(text, 6))) retry_ = delay;
  }
}

}  // namespace vexlo
