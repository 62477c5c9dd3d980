/*
 * Keeps one run's output as a fixed head and a bounded tail, counting the bytes cut between them,
 * and posts live pieces until the live limit. capture fills the head until it is full and sends
 * all later output to the tail. finish trims the tail and joins the parts.
 */
#include "workspace/command_output.h"

#include "base/text.h"
#include "base/utf8.h"

namespace vexlo {

void OutputCapture::capture(std::string_view stream, std::string_view piece) {
  if (piece.empty()) return;

  // Once anything has reached the tail, later pieces never go to the head; otherwise the arrival
  // order would break.
  if (!tail_.empty() || omitted_ > 0 || head_.size() >= output_head_bytes) {
    tail_.append(piece);
  } else {
    const std::size_t room = output_head_bytes - head_.size();
    if (piece.size() <= room) {
      head_.append(piece);
    } else {
      // Never split a character: a character across the edge goes to the tail.
      const std::size_t cut = utf8_boundary_before(piece, room);
      head_.append(piece.substr(0, cut));
      tail_.append(piece.substr(cut));
    }
  }
  if (tail_.size() > output_tail_max_bytes) cut_tail(output_tail_keep_bytes);

  // The limit is checked before adding, so the last posted piece may carry the total past it; the
  // notice goes once.
  if (live_bytes_ < live_output_max_bytes) {
    live_bytes_ += piece.size();
    post_(stream, piece);
  } else if (!notice_sent_) {
    notice_sent_ = true;
    post_("stderr", live_limit_notice);
  }
}

void OutputCapture::cut_tail(std::size_t keep) {
  // The cut moves forward to a character start: a tail of 60,001 bytes kept to 30,000 drops at
  // least 30,001.
  const std::size_t drop = utf8_boundary_at_or_after(tail_, tail_.size() - keep);
  tail_.erase(0, drop);
  omitted_ += drop;
}

OutputCapture::Assembled OutputCapture::finish() {
  if (tail_.size() > output_tail_keep_bytes) cut_tail(output_tail_keep_bytes);
  Assembled out;
  if (omitted_ == 0) {
    out.output = head_ + tail_;
    return out;
  }
  out.output = head_ + "\n…[" + to_text(static_cast<unsigned long long>(omitted_)) + " bayt çıktı atlandı]…\n" + tail_;
  out.truncated = true;
  return out;
}

}  // namespace vexlo
