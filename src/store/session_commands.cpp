#include "store/session_commands.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "command/managed.h"
#include "platform/host.h"
#include "store/data_folder.h"
#include "store/restore_journal.h"
#include "store/sessions.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// The event that tells the page a bucket's list was rebuilt.
constexpr std::string_view rebuilt_event = "sessions-rebuilt";
constexpr std::string_view invalid_meta_message = "Geçersiz oturum bilgisi.";
// A chat is stored as a JSON object: anything else would be saved, then
// never read back as the chat (read_chat), and kept aside by the next save.
constexpr std::string_view invalid_data_message = "Geçersiz oturum verisi.";
constexpr std::string_view quitting_message = "Vexlo kapanıyor; geri yükleme yapılmadı.";

struct Target {
  fs::path bucket;
  std::string id;
};

// Checks the id, then the bucket.
std::expected<Target, std::string> session_target(const DataFolder& data, std::string id, std::string_view bucket) {
  if (auto ok = check_session_id(id); !ok) return std::unexpected(ok.error());
  auto dir = bucket_dir(data.path(), bucket);
  if (!dir) return std::unexpected(dir.error());
  return Target{std::move(*dir), std::move(id)};
}

// The records of the argument `sessions` (its shape only), moved out of the
// call's arguments so that the documents are held once; or the argument's error.
std::expected<std::vector<SessionRecord>, json> restore_records(Invocation& in) {
  const auto refuse = [&](const std::string& problem) {
    return std::unexpected(invalid_args("sessions", in.command, problem));
  };
  const auto found = in.args.is_object() ? in.args.find("sessions") : in.args.end();
  if (found == in.args.end()) return refuse("missing required key sessions");
  json& sessions = *found;
  if (!sessions.is_array()) return refuse(detail::invalid_type(sessions, "a sequence"));
  if (sessions.size() > max_restore_sessions) {
    return refuse("invalid length " + to_text(static_cast<unsigned long long>(sessions.size())) +
                  ", expected at most " + to_text(static_cast<unsigned long long>(max_restore_sessions)) + " sessions");
  }
  std::vector<SessionRecord> records;
  records.reserve(sessions.size());
  for (json& item : sessions) {
    if (!item.is_object()) return refuse(detail::invalid_type(item, "struct StoredSession"));
    for (const char* field : {"id", "meta", "data"}) {
      if (!item.contains(field)) return refuse(std::string("missing field `") + field + "`");
    }
    auto id = detail::to_string_arg(item["id"]);
    if (!id) return refuse(id.error());
    records.push_back({std::move(*id), std::move(item["meta"]), std::move(item["data"])});
  }
  sessions = nullptr;
  return records;
}

}  // namespace

CommandResult sessions_list(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  const DataFolder& data = *in.managed.data;
  auto entries = read_index_sorted(data.documents(), data.path(), bucket);
  if (!entries) return std::unexpected(json(entries.error()));
  // A rebuild of the list is told once, to a page that hears it.
  if (in.host.listens(rebuilt_event)) {
    if (auto notice = take_untold_rebuild(data.documents(), *bucket_dir(data.path(), bucket))) {
      (*notice)["bucket"] = bucket;
      (*notice)["folder"] = bucket_dir(data.path(), bucket)->string();
      in.host.emit(rebuilt_event, std::move(*notice));
    }
  }
  return json(std::move(*entries));
}

CommandResult session_load(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  const DataFolder& data = *in.managed.data;
  auto target = session_target(data, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  return to_result(load_session(data.documents(), target->bucket, target->id));
}

CommandResult session_save(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  VX_ARG(meta, json, "meta");
  VX_ARG(data, json, "data");
  const DataFolder& folder = *in.managed.data;
  PathLocks& locks = folder.documents();
  auto target = session_target(folder, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  // Checked before anything is written, so a refused save leaves no document
  // that the index does not know.
  if (!meta.is_object()) return std::unexpected(json(invalid_meta_message));
  if (!data.is_object()) return std::unexpected(json(invalid_data_message));
  meta["id"] = target->id;

  std::vector<SessionRecord> records;
  records.push_back({std::move(target->id), std::move(meta), std::move(data)});
  return to_result(save_sessions(locks, target->bucket, std::move(records), Recorded::no));
}

CommandResult sessions_restore(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  DataFolder& data = *in.managed.data;
  // Counted before the quit is looked at: a quit waits for the restores under way and lets no other begin.
  const auto under_way = data.restore_begins();
  if (in.managed.quitting && in.managed.quitting()) return std::unexpected(json(quitting_message));
  const auto whole = in.args.is_object() && in.args.contains("whole") ? read_restore_whole(in.args["whole"])
                                                                      : std::optional<RestoreWhole>();
  // A call of a whole restore that is refused ends its record: the page says so itself.
  const auto refuse = [&](json error) -> CommandResult {
    if (whole) note_restore_done(data.documents(), data.path(), bucket, *whole, 0, false);
    return std::unexpected(std::move(error));
  };
  auto records = restore_records(in);
  if (!records) return refuse(std::move(records.error()));
  // Every session is checked as session_save checks one, before anything is written.
  for (SessionRecord& record : *records) {
    if (auto ok = check_session_id(record.id); !ok) return refuse(json(ok.error()));
  }
  auto dir = bucket_dir(data.path(), bucket);
  if (!dir) return refuse(json(dir.error()));
  for (SessionRecord& record : *records) {
    if (!record.meta.is_object()) return refuse(json(invalid_meta_message));
    if (!record.data.is_object()) return refuse(json(invalid_data_message));
    record.meta["id"] = record.id;
  }
  const std::size_t count = records->size();
  if (whole) note_restore_call(data.documents(), data.path(), bucket, *whole);
  auto saved = save_sessions(data.documents(), *dir, std::move(*records), Recorded::yes);
  if (whole) note_restore_done(data.documents(), data.path(), bucket, *whole, count, saved.has_value());
  return to_result(std::move(saved));
}

CommandResult session_delete(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  const DataFolder& data = *in.managed.data;
  auto target = session_target(data, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  return to_result(delete_session(data.documents(), target->bucket, target->id));
}

CommandResult session_rename(Invocation& in) {
  VX_ARG(bucket, std::string, "bucket");
  VX_ARG(id, std::string, "id");
  VX_ARG(title, std::string, "title");
  const DataFolder& data = *in.managed.data;
  auto target = session_target(data, std::move(id), bucket);
  if (!target) return std::unexpected(json(target.error()));
  return to_result(rename_session(data.documents(), target->bucket, target->id, title));
}

}  // namespace vexlo
