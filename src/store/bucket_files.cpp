#include "store/bucket_files.h"

#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/fs_at.h"
#include "store/json_file.h"

namespace vexlo {
namespace fs = std::filesystem;

std::expected<void, std::string> remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec.value() != ENOENT) return std::unexpected(file_failure(FileStep::remove, path, ec.value()));
  return {};
}

namespace {

// Removes everything in the folder `name` of the open folder `dir`, which
// is `path`: as much as it can; the first failure.
std::expected<void, std::string> empty_folder_at(int dir, const fs::path& path, const std::string& name) {
  auto inner = platform::open_subdir(dir, name);
  if (!inner) {
    if (inner.error() == ENOENT) return {};
    return std::unexpected(file_failure(FileStep::remove, path, inner.error()));
  }
  const auto entries = platform::read_dir_entries(inner->get());
  if (!entries) return std::unexpected(file_failure(FileStep::remove, path, entries.error()));
  std::expected<void, std::string> result;
  for (const platform::DirEntryInfo& entry : *entries) {
    if (auto removed = remove_tree_at(inner->get(), path, entry.name); !removed && result) result = std::move(removed);
  }
  return result;
}

}  // namespace

std::expected<void, std::string> remove_tree_at(int dir, const fs::path& dir_path, const std::string& name) {
  const fs::path path = dir_path / name;
  const auto type = platform::entry_type_at(dir, name);
  if (!type) {
    if (type.error() == ENOENT) return {};
    return std::unexpected(file_failure(FileStep::remove, path, type.error()));
  }
  const bool folder = *type == platform::EntryType::directory;
  // No folder past the longest path the system names is gone into: the
  // paths of a deeper chain, each kept while its folder is emptied, would
  // grow without bound.
  if (folder && path.native().size() >= platform::longest_path_bytes) {
    return std::unexpected(file_failure(FileStep::remove, path, ENAMETOOLONG));
  }
  std::expected<void, std::string> result =
      folder ? empty_folder_at(dir, path, name) : std::expected<void, std::string>();
  if (auto removed = platform::remove_at(dir, name, folder); !removed && removed.error() != ENOENT && result) {
    result = std::unexpected(file_failure(FileStep::remove, path, removed.error()));
  }
  return result;
}

std::expected<void, std::string> put_out_of_the_way(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (!ec || ec.value() == ENOENT) return {};
  const int removal_error = ec.value();
  const fs::path aside = aside_path_for(path);
  for (int n = 0; n <= 100; ++n) {
    fs::path name = aside;
    if (n > 0) name += "-" + to_text(static_cast<long long>(n));
    const auto moved = platform::rename_no_replace(path, name);
    if (moved || moved.error() == ENOENT) return {};
    if (moved.error() != EEXIST) break;
  }
  return std::unexpected(file_failure(FileStep::remove, path, removal_error));
}

std::expected<std::optional<std::string>, int> read_plain_bucket_file(const fs::path& bucket, std::string_view name,
                                                                      std::uint64_t cap) {
  auto dir = platform::open_dir(bucket);
  if (!dir) return std::unexpected(dir.error());
  const std::string file(name);
  // Looked at before it is opened: opening a device or a socket is never
  // harmless.
  const auto found = platform::stat_at(dir->get(), file);
  if (!found) {
    if (found.error() == ENOENT) return std::nullopt;
    return std::unexpected(found.error());
  }
  if (found->type != platform::EntryType::regular) return std::nullopt;
  auto text = platform::read_regular_file_at(dir->get(), file, static_cast<std::size_t>(cap));
  if (text) return std::move(*text);
  // Replaced since it was looked at, or past its cap.
  const int error = text.error();
  if (error == ENOENT || error == ELOOP || error == EISDIR || error == EINVAL || error == EFBIG) return std::nullopt;
  return std::unexpected(error);
}

std::expected<std::optional<std::string>, std::string> read_record(const fs::path& bucket, std::string_view name,
                                                                   std::uint64_t cap) {
  const fs::path path = bucket / name;
  auto text = read_plain_bucket_file(bucket, name, cap);
  if (!text) return std::unexpected(file_failure(FileStep::read, path, text.error()));
  if (!*text) {
    if (auto gone = put_out_of_the_way(path); !gone) return std::unexpected(gone.error());
  }
  return std::move(*text);
}

}  // namespace vexlo
