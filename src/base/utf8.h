#pragma once
// UTF-8 validation and the incremental decoder used by every byte stream
// (command output, streamed replies).
#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8:
// where the first ill-formed (or unfinished) sequence starts.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Decodes `bytes`, replacing each maximal ill-formed subpart with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends `chunk` to `pending` and returns the text that can be produced now.
// Only the start of a character that may still be completed stays pending
// (at most 3 bytes), so the text is the same whatever the chunking.
std::string decode_utf8_chunk(std::string& pending, std::string_view chunk);

// Returns the text for what is still pending (an unfinished character becomes
// one U+FFFD) and empties `pending`.
std::string flush_utf8_decoder(std::string& pending);

// Length of the longest prefix of `bytes` that ends on a character boundary
// and holds no ill-formed sequence other than a possibly unfinished last one.
// Used to cut text without splitting a character.
std::size_t utf8_boundary_before(std::string_view bytes, std::size_t limit);

// The first character boundary at or after `pos` in UTF-8 text (its size
// past its end): where a cut that keeps the text's end starts.
std::size_t utf8_boundary_at_or_after(std::string_view text, std::size_t pos);

}  // namespace vexlo
