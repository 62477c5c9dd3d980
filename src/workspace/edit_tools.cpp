#include "workspace/edit_tools.h"

#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "workspace/preview_hash.h"
#include "workspace/sandbox.h"
#include "workspace/text_file.h"

namespace vexlo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

std::uint64_t count_occurrences(std::string_view text, std::string_view needle) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::expected<fs::path, std::string> existing_edit_target(const OpenProject& project, std::string_view path,
                                                          const std::optional<std::string>& expect_old_hash = {}) {
  auto target = resolve_write_path(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  // A file removed since its preview is a change too, so the check comes
  // before the missing-file refusal.
  if (auto same = check_unchanged_since_preview(*target, expect_old_hash); !same) {
    return std::unexpected(std::move(same.error()));
  }
  std::error_code ec;
  const fs::file_status st = fs::status(*target, ec);
  if (ec || !fs::exists(st)) {
    return std::unexpected(
        fill("Dosya yok: {}. Yeni dosya için write_file kullanın.", {display_path(project.root, *target)}));
  }
  return *target;
}

struct WriteTarget {
  fs::path path;
  std::optional<Snapshot> snapshot;
};

// The steps a write and its preview share: the size cap (before any path
// rule), the write rule, the check against the preview (a write only), the
// snapshot.
std::expected<WriteTarget, std::string> prepare_write(const OpenProject& project, std::string_view path,
                                                      std::string_view content,
                                                      const std::optional<std::string>& expect_old_hash = {}) {
  if (auto size = check_write_size(content.size()); !size) return std::unexpected(std::move(size.error()));
  auto target = resolve_write_path(project, path);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto same = check_unchanged_since_preview(*target, expect_old_hash); !same) {
    return std::unexpected(std::move(same.error()));
  }
  auto snapshot = snapshot_file(*target);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return WriteTarget{std::move(*target), std::move(*snapshot)};
}

}  // namespace

json to_json(const EditPreview& preview) {
  return json{{"path", preview.path},
              {"oldContent", preview.old_content ? json(*preview.old_content) : json(nullptr)},
              {"newContent", preview.new_content},
              {"oldIsBinary", preview.old_is_binary},
              {"replacements", preview.replacements},
              {"oldHash", preview.old_hash ? json(*preview.old_hash) : json(nullptr)}};
}

json to_json(const WriteResult& result) {
  return json{{"path", result.path},
              {"previous", snapshot_to_json(result.previous)},
              {"newContent", result.new_content},
              {"replacements", result.replacements}};
}

std::string write_failure_text(const platform::WriteFailure& failure) {
  const char* what =
      failure.stage == platform::WriteFailure::Stage::folders ? "Klasör oluşturulamadı: " : "Yazılamadı: ";
  return what + os_error_text(failure.error);
}

std::expected<void, std::string> check_write_size(std::uint64_t bytes) {
  if (bytes <= max_write_bytes) return {};
  return std::unexpected(fill("İçerik çok büyük ({} bayt, sınır {}).",
                              {to_text(static_cast<unsigned long long>(bytes)),
                               to_text(static_cast<unsigned long long>(max_write_bytes))}));
}

std::expected<EditOutcome, std::string> apply_exact_edit(std::string_view text, std::string_view old_string,
                                                         std::string_view new_string, bool replace_all) {
  if (old_string.empty()) {
    return std::unexpected(std::string("old_string boş olamaz. Yeni dosya için write_file kullanın."));
  }
  if (old_string == new_string) return std::unexpected(std::string("old_string ile new_string aynı; değişiklik yok."));
  std::string from(old_string);
  std::string to(new_string);
  std::uint64_t count = count_occurrences(text, from);
  if (count == 0 && text.find("\r\n") != std::string_view::npos && from.find('\n') != std::string::npos &&
      from.find("\r\n") == std::string::npos) {
    from = replace_every(old_string, "\n", "\r\n");
    to = replace_every(replace_every(new_string, "\r\n", "\n"), "\n", "\r\n");
    count = count_occurrences(text, from);
  }
  if (count == 0) {
    return std::unexpected(std::string(
        "old_string dosyada bulunamadı. Dosyayı read_file ile yeniden okuyup birebir (boşluklar dahil) eşleşen bir "
        "metin verin."));
  }
  if (!replace_all && count > 1) {
    return std::unexpected(fill(
        "old_string dosyada {} kez geçiyor. Tek bir yeri hedeflemek için daha fazla çevre metin ekleyin ya da hepsini "
        "değiştirmek için replace_all=true kullanın.",
        {to_text(static_cast<unsigned long long>(count))}));
  }
  return EditOutcome{replace_every(text, from, to), count};
}

std::expected<EditPreview, std::string> preview_write(const OpenProject& project, std::string_view path,
                                                      std::string_view content) {
  auto target = prepare_write(project, path, content);
  if (!target) return std::unexpected(std::move(target.error()));
  EditPreview preview{display_path(project.root, target->path), std::nullopt, std::string(content), false, 0, {}};
  if (target->snapshot) {
    auto hash = file_content_hash(target->path);
    if (!hash) return std::unexpected(std::move(hash.error()));
    preview.old_hash = std::move(*hash);
    if (target->snapshot->kind == Snapshot::Kind::text) {
      preview.old_content = std::move(target->snapshot->content);
    } else {
      preview.old_is_binary = true;
    }
  }
  return preview;
}

std::expected<WriteResult, std::string> write_file_tool(const OpenProject& project, std::string_view path,
                                                        std::string_view content,
                                                        const std::optional<std::string>& expect_old_hash) {
  auto target = prepare_write(project, path, content, expect_old_hash);
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto written = platform::replace_file_beneath(project.root, target->path, content, true); !written) {
    return std::unexpected(write_failure_text(written.error()));
  }
  return WriteResult{display_path(project.root, target->path), std::move(target->snapshot), std::string(content), 0};
}

std::expected<EditPreview, std::string> preview_edit(const OpenProject& project, const EditArgs& args) {
  auto target = existing_edit_target(project, args.path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto text = read_text_file(*target);
  if (!text) return std::unexpected(std::move(text.error()));
  auto outcome = apply_exact_edit(*text, args.old_string, args.new_string, args.replace_all);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto size = check_write_size(outcome->text.size()); !size) return std::unexpected(std::move(size.error()));
  auto hash = file_content_hash(*target);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return EditPreview{display_path(project.root, *target),
                     std::move(*text),
                     std::move(outcome->text),
                     false,
                     outcome->replacements,
                     std::move(*hash)};
}

std::expected<WriteResult, std::string> edit_file_tool(const OpenProject& project, const EditArgs& args) {
  auto target = existing_edit_target(project, args.path, args.expect_old_hash);
  if (!target) return std::unexpected(std::move(target.error()));
  auto snapshot = snapshot_file(*target);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto read = read_text_file_with_bom(*target);
  if (!read) return std::unexpected(std::move(read.error()));
  auto outcome = apply_exact_edit(read->text, args.old_string, args.new_string, args.replace_all);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto size = check_write_size(outcome->text.size()); !size) return std::unexpected(std::move(size.error()));
  std::string bytes;
  if (read->had_bom) {
    bytes.reserve(bom.size() + outcome->text.size());
    bytes.append(bom);
    bytes.append(outcome->text);
  }
  if (auto written = platform::replace_file_beneath(project.root, *target, read->had_bom ? bytes : outcome->text, false);
      !written) {
    return std::unexpected(write_failure_text(written.error()));
  }
  return WriteResult{display_path(project.root, *target), std::move(*snapshot), std::move(outcome->text),
                     outcome->replacements};
}

}  // namespace vexlo
