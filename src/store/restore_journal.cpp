#include "store/restore_journal.h"

#include "store/bucket_files.h"
#include "store/documents.h"
#include "store/json_file.h"
#include "store/sessions.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view record_name = "restore.json";
constexpr std::uint64_t record_cap_bytes = 4096;

fs::path record_path(const fs::path& data_dir) { return data_dir / record_name; }

// The record is the program's own news, whole: one that does not read as
// one (damaged by a disk) is kept aside and replaced, not left to refuse
// every record after it.
void write_record(PathLocks& locks, const fs::path& data_dir, std::string_view bucket, std::uint64_t total,
                  std::uint64_t restored) {
  (void)write_json_file(locks, record_path(data_dir),
                        json{{"bucket", bucket}, {"total", total}, {"restored", restored}}, record_cap_bytes,
                        Damaged::keep_aside);
}

std::optional<std::uint64_t> count(const json& value, std::string_view key) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(it->get<std::int64_t>());
}

}  // namespace

std::optional<RestoreWhole> read_restore_whole(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto total = count(value, "total");
  const auto done = count(value, "done");
  const auto last = value.find("last");
  if (!total || !done || last == value.end() || !last->is_boolean()) return std::nullopt;
  return RestoreWhole{*total, *done, last->get<bool>()};
}

void note_restore_call(PathLocks& locks, const fs::path& data_dir, std::string_view bucket, const RestoreWhole& whole) {
  write_record(locks, data_dir, bucket, whole.total, whole.done);
}

void note_restore_done(PathLocks& locks, const fs::path& data_dir, std::string_view bucket, const RestoreWhole& whole,
                       std::size_t saved, bool ok) {
  if (whole.last || !ok) {
    (void)remove_file(record_path(data_dir));
    return;
  }
  write_record(locks, data_dir, bucket, whole.total, whole.done + saved);
}

void tell_cut_restore(PathLocks& locks, const fs::path& data_dir) {
  const json record = read_json_file(record_path(data_dir), record_cap_bytes);
  if (record.is_null()) return;
  // A record that is no object finds none of its members.
  const auto total = count(record, "total");
  const auto restored = count(record, "restored");
  const auto bucket = record.find("bucket");
  if (total && restored && bucket != record.end() && bucket->is_string()) {
    std::uint64_t back = *restored;
    // The call that was cut: what of it is whole is listed at the bucket's next use.
    if (auto dir = bucket_dir(data_dir, bucket->get_ref<const std::string&>()))
      back += unfinished_restore_written(*dir);
    if (auto path = local_doc_path(data_dir, restore_cut_document)) {
      (void)write_json_file(locks, *path, json{{"total", *total}, {"restored", back}}, record_cap_bytes);
    }
  }
  (void)remove_file(record_path(data_dir));
}

}  // namespace vexlo
