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

// A folder of the tree being emptied, gone into: its name in the folder
// above it, the identity of that folder (to know it again on the way back
// up), and its entries not looked at yet.
struct TreeLevel {
  std::string name;
  fs::path path;
  platform::FileIdentity above;
  std::vector<std::string> left;
};

// The entries of the open folder `dir` (`path`), or the failure naming it.
std::expected<std::vector<std::string>, std::string> entry_names(int dir, const fs::path& path) {
  auto entries = platform::read_dir_entries(dir);
  if (!entries) return std::unexpected(file_failure(FileStep::remove, path, entries.error()));
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (platform::DirEntryInfo& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

// Removes everything in the folder `name` of the open folder `dir`, which
// is `path`: as much as it can; the first failure. One folder at a time is
// held open, the one being emptied, so that no depth of folders runs out of
// descriptors: the way back up is through "..", which must be the folder it
// came from (one moved elsewhere meanwhile stops the removal there).
std::expected<void, std::string> empty_folder_at(int dir, const fs::path& path, const std::string& name) {
  std::expected<void, std::string> result;
  const auto note = [&](const fs::path& failed, int error) {
    if (result) result = std::unexpected(file_failure(FileStep::remove, failed, error));
  };
  auto opened = platform::open_subdir(dir, name);
  if (!opened) {
    if (opened.error() != ENOENT) note(path, opened.error());
    return result;
  }
  platform::UniqueFd here = std::move(*opened);
  auto names = entry_names(here.get(), path);
  if (!names) return std::unexpected(names.error());
  std::vector<TreeLevel> levels;
  levels.push_back({name, path, {}, std::move(*names)});
  while (true) {
    TreeLevel& level = levels.back();
    if (level.left.empty()) {
      if (levels.size() == 1) return result;
      const TreeLevel done = std::move(level);
      levels.pop_back();
      auto up = platform::open_subdir(here.get(), "..");
      const auto up_identity = up ? platform::identity_of(up->get()) : std::unexpected(up.error());
      if (!up_identity) return std::unexpected(file_failure(FileStep::remove, done.path, up_identity.error()));
      if (*up_identity != done.above) return std::unexpected(file_failure(FileStep::remove, done.path, EXDEV));
      here = std::move(*up);
      if (auto removed = platform::remove_at(here.get(), done.name, true); !removed && removed.error() != ENOENT) {
        note(done.path, removed.error());
      }
      continue;
    }
    const std::string entry = std::move(level.left.back());
    level.left.pop_back();
    const fs::path entry_path = level.path / entry;
    const auto type = platform::entry_type_at(here.get(), entry);
    if (!type) {
      if (type.error() != ENOENT) note(entry_path, type.error());
      continue;
    }
    if (*type != platform::EntryType::directory) {
      if (auto removed = platform::remove_at(here.get(), entry, false); !removed && removed.error() != ENOENT) {
        note(entry_path, removed.error());
      }
      continue;
    }
    // No folder past the longest path the system names is gone into: the
    // paths of a deeper chain, each kept while its folder is emptied, would
    // grow without bound.
    if (entry_path.native().size() >= platform::longest_path_bytes) {
      note(entry_path, ENAMETOOLONG);
      continue;
    }
    const auto above = platform::identity_of(here.get());
    if (!above) return std::unexpected(file_failure(FileStep::remove, level.path, above.error()));
    auto inner = platform::open_subdir(here.get(), entry);
    if (!inner) {
      if (inner.error() != ENOENT) note(entry_path, inner.error());
      continue;
    }
    auto inner_names = entry_names(inner->get(), entry_path);
    if (!inner_names) {
      if (result) result = std::unexpected(inner_names.error());
      continue;
    }
    here = std::move(*inner);
    levels.push_back({entry, entry_path, *above, std::move(*inner_names)});
  }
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
    if (auto gone = put_out_of_the_way_at(platform::by_whole_path, path); !gone) return std::unexpected(gone.error());
  }
  return std::move(*text);
}

}  // namespace vexlo
