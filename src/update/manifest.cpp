/*
 * Reads a parsed release manifest into an UpdateRecord when it announces a version newer than the
 * running one. The versions are compared as semantic versions; notes and date are copied when they
 * are texts and cut to their caps, and the download url and signature come from the platform's own
 * entry or, when the platform is not listed, from the manifest's top level.
 */
#include "update/manifest.h"

#include "base/text.h"
#include "update/semver.h"

namespace vexlo {

namespace {

std::optional<std::string> string_member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing text stays missing; a present one is cut to max_chars characters.
std::optional<std::string> cut(std::optional<std::string> text, std::size_t max_chars) {
  if (text) *text = std::string(cut_chars(*text, max_chars));
  return text;
}

// The download entry: url and signature, both texts.
bool read_entry(const json& entry, UpdateRecord& record) {
  if (!entry.is_object()) return false;
  auto url = string_member(entry, "url");
  auto signature = string_member(entry, "signature");
  if (!url || !signature) return false;
  record.url = std::move(*url);
  record.signature = std::move(*signature);
  return true;
}

}  // namespace

std::expected<std::optional<UpdateRecord>, std::string> read_manifest(const json& manifest, std::string_view current,
                                                                      std::string_view platform) {
  if (!manifest.is_object()) return std::unexpected("The release manifest is not a JSON object");
  auto version = string_member(manifest, "version");
  if (!version) return std::unexpected("The release manifest has no version");
  const auto found = parse_semver(*version);
  if (!found) return std::unexpected("The release manifest's version is not a semantic version: " + *version);
  const auto running = parse_semver(current);
  if (!running) return std::unexpected("The running version is not a semantic version");
  // An equal or older release is no error: the answer is an empty optional, and nothing else of
  // the manifest is read.
  if (compare_semver(*found, *running) <= 0) return std::optional<UpdateRecord>{};

  UpdateRecord record;
  record.version = std::move(*version);
  record.notes = cut(string_member(manifest, "notes"), max_notes_chars);
  record.date = cut(string_member(manifest, "pub_date"), max_date_chars);
  // The platform's own entry decides when there is one.
  const auto platforms = manifest.find("platforms");
  const bool listed = platforms != manifest.end() && platforms->is_object() && platforms->contains(platform);
  // A listed platform whose entry lacks a text url or signature fails here; it does not fall back
  // to the top-level members.
  const bool read = listed ? read_entry(platforms->at(std::string(platform)), record) : read_entry(manifest, record);
  if (!read) return std::unexpected("The release manifest has no download for " + std::string(platform));
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace vexlo
