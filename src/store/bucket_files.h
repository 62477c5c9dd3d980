#pragma once
// The files of a sessions bucket as files: removed without following a link,
// put out of the way when they are not what the store keeps there, and the
// bucket's records read only when they are plain files. Every failure names
// its file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

// Removes one file (or an empty folder); a missing one counts as removed.
// Fails with "Silinemedi: <path>: <error>".
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// Removes the entry `name` of the open folder `dir`, which is `dir_path`: a
// file, or a folder with everything in it, never following a link (a link
// is removed as itself) nor leaving `dir`; removes all it can. A folder
// whose path is past the longest the system names is left (ENAMETOOLONG).
// The first failure names its file.
std::expected<void, std::string> remove_tree_at(int dir, const std::filesystem::path& dir_path,
                                                const std::string& name);

// The file `name` of the folder `bucket` read whole: its text when it is a
// regular file of at most `cap` bytes; none when nothing stands under its
// name, or something that is no such file (a link, which is never
// followed, a folder, a FIFO, a socket, a device, a larger file), which is
// looked at but never opened. The error (the errno value) of a read that
// failed for a passing fault of the system (out of descriptors, a disk
// error), which says nothing about the file.
std::expected<std::optional<std::string>, int> read_plain_bucket_file(const std::filesystem::path& bucket,
                                                                      std::string_view name, std::uint64_t cap);

// A record the bucket keeps beside its index: its text, or none where there
// is no plain file of at most `cap` bytes (what stands there instead is put
// out of the way first, so that the bucket works again). "Okunamadı:
// <path>: <error>" for a passing fault, and the record stays for the next
// use.
std::expected<std::optional<std::string>, std::string> read_record(const std::filesystem::path& bucket,
                                                                   std::string_view name, std::uint64_t cap);

}  // namespace vexlo
