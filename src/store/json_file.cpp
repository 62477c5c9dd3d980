#include "store/json_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/os_error.h"
#include "base/text.h"
#include "platform/fs.h"

namespace vexlo {
namespace fs = std::filesystem;

std::shared_ptr<std::timed_mutex> PathLocks::lock_for(const fs::path& path) {
  std::lock_guard guard(mutex_);
  auto& slot = locks_[path];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::timed_mutex>();
    slot = lock;
  }
  // Drop entries whose documents nobody is writing any more.
  if (locks_.size() > prune_at_) {
    std::erase_if(locks_, [](const auto& e) { return e.second.expired(); });
    prune_at_ = std::max<std::size_t>(256, 2 * locks_.size());
  }
  return lock;
}

std::string file_failure(FileStep step, const fs::path& path, int error) {
  const char* what = step == FileStep::read          ? "Okunamadı: {}"
                     : step == FileStep::write       ? "Yazılamadı: {}"
                     : step == FileStep::make_folder ? "Klasör oluşturulamadı: {}"
                                                     : "Silinemedi: {}";
  return fill(what, {path_error_text(path, error)});
}

fs::path temp_path_for(const fs::path& path) {
  fs::path tmp = path;
  tmp.replace_extension("tmp");
  return tmp;
}

namespace {

// A document that exists but does not read as one is kept aside before it is
// replaced.
void keep_invalid_aside(const fs::path& path, std::uint64_t cap) {
  auto text = platform::read_whole_file(path, static_cast<std::size_t>(cap));
  if (text) {
    if (parse_json(*text)) return;
  } else if (text.error() == ENOENT || text.error() == EISDIR || text.error() == EINVAL) {
    return;  // missing, or no regular file: nothing to keep
  }
  keep_document_aside(path);
}

}  // namespace

fs::path aside_path_for(const fs::path& path) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path aside = path;
  aside += ".invalid-" + to_text(static_cast<long long>(now));
  return aside;
}

void keep_document_aside(const fs::path& path) {
  const fs::path aside = aside_path_for(path);
  const auto linked = platform::link_file(path, aside);
  if (linked || linked.error() == EEXIST) return;  // an existing copy of this second is kept
  // A file system without hard links: keep a copy instead.
  if (auto text = platform::read_whole_file(path, static_cast<std::size_t>(default_read_cap_bytes))) {
    (void)platform::write_file_synced(aside, *text);
  }
}

std::expected<void, std::string> write_json_file(PathLocks& locks, const fs::path& path, const json& value,
                                                 std::uint64_t cap) {
  return write_json_text(locks, path, dump_json(value), cap);
}

std::expected<void, std::string> write_json_text(PathLocks& locks, const fs::path& path, std::string_view text,
                                                 std::uint64_t cap) {
  const auto lock = locks.lock_for(path);
  std::lock_guard guard(*lock);
  if (auto written = write_json_temp(path, text, cap); !written) return written;
  if (auto put = put_json_temp(path, cap); !put) return put;
  platform::sync_folder(path.parent_path());
  return {};
}

std::expected<void, std::string> write_json_temp(const fs::path& path, std::string_view text, std::uint64_t cap) {
  if (text.size() > cap) return std::unexpected("Veri çok büyük.");
  if (path.has_parent_path()) {
    if (auto r = platform::create_private_dirs(path.parent_path()); !r) {
      return std::unexpected(file_failure(FileStep::make_folder, path.parent_path(), r.error()));
    }
  }
  const fs::path temp = temp_path_for(path);
  if (auto r = platform::write_file_synced(temp, text); !r) {
    return std::unexpected(file_failure(FileStep::write, temp, r.error()));
  }
  return {};
}

std::expected<void, std::string> put_json_temp(const fs::path& path, std::uint64_t cap) {
  const fs::path temp = temp_path_for(path);
  keep_invalid_aside(path, cap);
  if (auto r = platform::rename_file(temp, path); !r) {
    std::error_code ec;
    fs::remove(temp, ec);
    return std::unexpected(file_failure(FileStep::write, path, r.error()));
  }
  return {};
}

json read_json_file(const fs::path& path, std::uint64_t cap) {
  return read_json_value(path, cap).value_or(json(nullptr));
}

std::expected<json, int> read_json_value(const fs::path& path, std::uint64_t cap) {
  auto text = platform::read_whole_file(path, static_cast<std::size_t>(cap));
  if (!text && text.error() != ENOENT && text.error() != EFBIG) return std::unexpected(text.error());
  if (!text) return nullptr;
  auto value = parse_json(*text);
  return value ? std::move(*value) : json(nullptr);
}

std::expected<json, std::string> read_json_document(const fs::path& path, std::uint64_t cap) {
  auto value = read_json_value(path, cap);
  if (!value) return std::unexpected(file_failure(FileStep::read, path, value.error()));
  return std::move(*value);
}

std::expected<void, std::string> check_store_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return std::unexpected(std::string(invalid_id_message));
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::unexpected(std::string(invalid_id_message));
  }
  return {};
}

}  // namespace vexlo
