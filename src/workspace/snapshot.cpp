/*
 * Converts a Snapshot to and from JSON tagged by a "kind" member, and builds one from a file's
 * whole content. Text and binary snapshots keep their payload in the content string, under the
 * member "content" or "base64"; a too_large snapshot carries only its byte count. An empty
 * optional stands for no snapshot and maps to JSON null both ways.
 */
#include "workspace/snapshot.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "command/command.h"
#include "workspace/text_file.h"

namespace vexlo {

json snapshot_to_json(const std::optional<Snapshot>& snapshot) {
  // Null here is read back by snapshot_from_json as an empty optional, so "no file" survives the
  // round trip.
  if (!snapshot) return nullptr;
  switch (snapshot->kind) {
    case Snapshot::Kind::text: return json{{"kind", "text"}, {"content", snapshot->content}};
    case Snapshot::Kind::binary: return json{{"kind", "binary"}, {"base64", snapshot->content}};
    case Snapshot::Kind::too_large: return json{{"kind", "tooLarge"}, {"bytes", snapshot->bytes}};
  }
  // Reached only when kind holds a value outside the three enumerators.
  return nullptr;
}

std::expected<std::optional<Snapshot>, std::string> snapshot_from_json(const json& value) {
  if (value.is_null()) return std::optional<Snapshot>{};
  if (!value.is_object()) {
    // Arrays are named "sequence" in the message; every other non-object type uses its type_name.
    return std::unexpected(std::string("invalid type: ") + (value.is_array() ? "sequence" : value.type_name()) +
                           ", expected internally tagged enum Snapshot");
  }
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  auto kind_text = detail::to_string_arg(*kind);
  if (!kind_text) return std::unexpected(std::move(kind_text.error()));
  // Looks up a member the chosen kind requires; its absence becomes the same "missing field `…`"
  // error as a missing kind.
  const auto payload = [&](const char* name) -> std::expected<json, std::string> {
    const auto it = value.find(name);
    if (it == value.end()) return std::unexpected("missing field `" + std::string(name) + "`");
    return *it;
  };
  Snapshot snapshot;
  // Text and binary share one path and differ only in the member read; the Base64 text is stored
  // as given, not decoded here.
  if (*kind_text == "text" || *kind_text == "binary") {
    const bool text = *kind_text == "text";
    auto member = payload(text ? "content" : "base64");
    if (!member) return std::unexpected(std::move(member.error()));
    auto content = detail::to_string_arg(*member);
    if (!content) return std::unexpected(std::move(content.error()));
    snapshot.kind = text ? Snapshot::Kind::text : Snapshot::Kind::binary;
    snapshot.content = std::move(*content);
  } else if (*kind_text == "tooLarge") {
    auto member = payload("bytes");
    if (!member) return std::unexpected(std::move(member.error()));
    // Any value up to UINT64_MAX is accepted as the byte count.
    auto bytes = detail::to_u64_arg(*member, UINT64_MAX, "u64");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    snapshot.kind = Snapshot::Kind::too_large;
    snapshot.bytes = *bytes;
  } else {
    // Any other tag, including a differently cased one such as "TooLarge", is refused here.
    return std::unexpected("unknown variant `" + *kind_text + "`, expected one of `text`, `binary`, `tooLarge`");
  }
  return snapshot;
}

Snapshot snapshot_of_content(std::string content) {
  // Content with a NUL in its first 8,192 bytes becomes binary even when it is valid UTF-8; bytes
  // stays 0 because this function never chooses too_large.
  if (!looks_binary(content) && is_valid_utf8(content)) return Snapshot{Snapshot::Kind::text, std::move(content), 0};
  return Snapshot{Snapshot::Kind::binary, base64_encode(content), 0};
}

}  // namespace vexlo
