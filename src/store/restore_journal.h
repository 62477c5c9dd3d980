#pragma once
// A restore of many chats as a whole, told over several calls of
// sessions_restore: its record, restore.json in the data folder, names the
// bucket it fills, how many chats it brings and how many of them its
// finished calls saved. A restore cut short (the program ended, or was
// killed, before its last call was done) leaves the record; the next start
// counts what came back (the cut call's documents included) and leaves the
// count for the page as the local document "restore-cut": {total,
// restored}. The record is a help to the user, never to the store: a
// record that cannot be written or read changes no chat.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace vexlo {

class PathLocks;

inline constexpr std::string_view restore_cut_document = "restore-cut";

// The part of the whole restore one call brings: the chats of the whole,
// those its earlier calls saved, and whether this call is its last.
struct RestoreWhole {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool last = true;
};

// The argument `whole` ({total, done, last}) as given; nullopt for anything
// else (a restore told in one call keeps no record).
std::optional<RestoreWhole> read_restore_whole(const json& value);

// Before a call writes: the record of the restore with what is saved so far.
void note_restore_call(PathLocks& locks, const std::filesystem::path& data_dir, std::string_view bucket,
                       const RestoreWhole& whole);
// After it: the record goes with the last call and with a call that failed
// (the page says that failure itself); otherwise it counts the `saved` chats.
void note_restore_done(PathLocks& locks, const std::filesystem::path& data_dir, std::string_view bucket,
                       const RestoreWhole& whole, std::size_t saved, bool ok);

// At start, before anything uses the stores: a record left by a restore cut
// short becomes the count for the page, and goes.
void tell_cut_restore(PathLocks& locks, const std::filesystem::path& data_dir);

}  // namespace vexlo
