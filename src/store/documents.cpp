/*
 * Command handlers that read and write the page's settings, allow list and per-key local documents
 * as JSON files under the data folder, and set an unreadable one aside. Reads go through
 * read_json_document with each document's byte cap. Writes go through write_json_file, serialized
 * by the data folder's document locks. A local document's key must pass check_store_id before it
 * becomes local/<key>.json.
 */
#include "store/documents.h"

#include "command/managed.h"
#include "store/data_folder.h"
#include "store/json_file.h"

namespace vexlo {
namespace fs = std::filesystem;

// The key is checked before it joins the path, so only a key check_store_id accepts ever becomes a
// file name.
std::expected<fs::path, std::string> local_doc_path(const fs::path& data_dir, std::string_view key) {
  if (auto ok = check_store_id(key); !ok) return std::unexpected(ok.error());
  return data_dir / "local" / (std::string(key) + ".json");
}

namespace {

CommandResult read_document(Invocation& in, const char* name, std::uint64_t cap) {
  return to_result(read_json_document(in.managed.data->path() / name, cap));
}

CommandResult write_document(Invocation& in, const char* name, std::uint64_t cap) {
  VX_ARG(value, json, "value");
  const DataFolder& data = *in.managed.data;
  // The value is stored as given; its shape is not checked here, only the cap limits its size.
  return to_result(write_json_file(data.documents(), data.path() / name, value, cap));
}

}  // namespace

CommandResult settings_read(Invocation& in) { return read_document(in, "settings.json", settings_cap_bytes); }
CommandResult settings_write(Invocation& in) { return write_document(in, "settings.json", settings_cap_bytes); }
CommandResult allowlist_read(Invocation& in) { return read_document(in, "allowlist.json", allowlist_cap_bytes); }
CommandResult allowlist_write(Invocation& in) { return write_document(in, "allowlist.json", allowlist_cap_bytes); }

CommandResult local_doc_read(Invocation& in) {
  VX_ARG(key, std::string, "key");
  auto path = local_doc_path(in.managed.data->path(), key);
  if (!path) return std::unexpected(json(path.error()));
  return to_result(read_json_document(*path, local_doc_cap_bytes));
}

CommandResult local_doc_write(Invocation& in) {
  VX_ARG(key, std::string, "key");
  VX_ARG(value, json, "value");
  const DataFolder& data = *in.managed.data;
  auto path = local_doc_path(data.path(), key);
  if (!path) return std::unexpected(json(path.error()));
  return to_result(write_json_file(data.documents(), *path, value, local_doc_cap_bytes));
}

// Maps three outcomes: the move failed (its message becomes the error), the document was moved
// (its new path as a string), or nothing was set aside (JSON null).
CommandResult aside_answer(std::expected<std::optional<std::filesystem::path>, std::string> aside) {
  if (!aside) return std::unexpected(json(std::move(aside.error())));
  return *aside ? json(aside->value().string()) : json(nullptr);
}

CommandResult document_set_aside(Invocation& in) {
  VX_ARG(document, std::string, "document");
  VX_OPT_ARG(key, std::string, "key");
  const DataFolder& data = *in.managed.data;
  std::filesystem::path path;
  std::uint64_t cap = 0;
  // Each known document gets the same cap its read and write commands use, so readability is
  // judged by the same limit.
  if (document == "settings" || document == "allowlist") {
    path = data.path() / (document + ".json");
    cap = document == "settings" ? settings_cap_bytes : allowlist_cap_bytes;
  } else if (document == "local") {
    auto local = local_doc_path(data.path(), key.value_or(""));
    if (!local) return std::unexpected(json(local.error()));
    path = std::move(*local);
    cap = local_doc_cap_bytes;
  } else {
    // Any other document name is refused as an invalid "document" argument, naming the value
    // given.
    return std::unexpected(invalid_args("document", in.command, "unknown document \"" + document + "\""));
  }
  // Only what cannot be read is put aside: a document that reads stays.
  return aside_answer(set_damaged_document_aside(data.documents(), path, cap));
}

}  // namespace vexlo
