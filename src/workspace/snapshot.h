#pragma once
// Snapshot: a file's content before a write or an edit, handed to the page
// with the result and given back to checkpoint_restore. No snapshot (JSON
// null) stands for a file that did not exist.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo {

// A larger file is not kept; its snapshot only records its size.
inline constexpr std::uint64_t max_snapshot_bytes = 8'388'608;

struct Snapshot {
  enum class Kind { text, binary, too_large };
  Kind kind = Kind::text;
  std::string content;      // text: the content as it is; binary: its standard Base64 text
  std::uint64_t bytes = 0;  // too_large: the file's size

  bool operator==(const Snapshot&) const = default;
};

// {"kind":"text","content":…}, {"kind":"binary","base64":…},
// {"kind":"tooLarge","bytes":…}, or null.
json snapshot_to_json(const std::optional<Snapshot>& snapshot);

// The snapshot of a JSON value (null for none). The error names the fault the
// way argument errors do ("missing field `kind`", "unknown variant …"). The
// Base64 text of a binary snapshot is checked only when it is restored.
std::expected<std::optional<Snapshot>, std::string> snapshot_from_json(const json& value);

// The refusal of a write or an edit whose target is not a regular file.
inline constexpr std::string_view not_a_file_target = "Hedef bir dosya değil.";

// The snapshot of a file's whole content, at most max_snapshot_bytes (a
// larger file's is Kind::too_large with its size): text
// when it passes the binary test and is UTF-8, binary otherwise.
Snapshot snapshot_of_content(std::string content);

}  // namespace vexlo
