#pragma once
// The capture of one command run's output: both streams merged in arrival
// order into a head and a tail with the bytes dropped between them counted,
// and the live copy of the output for the page, bounded in total.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vexlo {

inline constexpr std::size_t output_head_bytes = 60'000;
// The tail is cut back to its last `output_tail_keep_bytes` whenever it grows
// past `output_tail_max_bytes`, and once more when the run ends.
inline constexpr std::size_t output_tail_max_bytes = 60'000;
inline constexpr std::size_t output_tail_keep_bytes = 30'000;
// Live output stops after this many bytes (both streams together).
inline constexpr std::uint64_t live_output_max_bytes = 2'097'152;

inline constexpr std::string_view live_limit_notice =
    "\n[canlı çıktı sınırına ulaşıldı; son kısım sonuçta gösterilecek]\n";

class OutputCapture {
 public:
  // Posts one live piece {stream, text}; its failures are the poster's own.
  using Poster = std::function<void(std::string_view stream, std::string_view text)>;

  explicit OutputCapture(Poster post) : post_(std::move(post)) {}

  // Takes one decoded piece of `stream` ("stdout" or "stderr"; valid UTF-8).
  void capture(std::string_view stream, std::string_view piece);

  struct Assembled {
    std::string output;
    bool truncated = false;
  };
  // The output as the result shows it: the head, the omission marker when
  // bytes were dropped, the tail (cut back to its last 30,000 bytes).
  Assembled finish();

 private:
  void cut_tail(std::size_t keep);

  Poster post_;
  std::string head_;
  std::string tail_;
  std::uint64_t omitted_ = 0;
  std::uint64_t live_bytes_ = 0;
  bool notice_sent_ = false;
};

}  // namespace vexlo
