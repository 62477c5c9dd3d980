/*
 * Implements whole-file writes and exact string edits of project files, plus their previews. Every
 * path goes through change_target, which resolves the write spot, holds it to the path the preview
 * saw, and reads the old file once with the preview's token. Writes build on it through
 * prepare_write; edits use existing_edit_target and edit_content, and compute the new text with
 * apply_exact_edit, whose size is checked before the text is built. Real runs write through
 * write_at_spot with a Found taken from that read, map failures through change_failure_text, and
 * answer through written_result. Previews stop before writing and answer the old content and its
 * token.
 */
#include "workspace/edit_tools.h"

#include <string.h>

#include <cerrno>
#include <cstdint>

#include "base/os_error.h"
#include "base/text.h"
#include "command/answer_words.h"
#include "workspace/preview_hash.h"
#include "workspace/sandbox.h"
#include "workspace/text_file.h"

namespace vexlo {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// Where `needle` next occurs in `text` at or after `from`.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  // A start past the end finds nothing. The callers' loops advance by needle.size(), and the
  // needles they pass are non-empty.
  if (from > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

// The non-overlapping occurrences of `needle`, counted up to `stop_at`.
std::uint64_t count_occurrences(std::string_view text, std::string_view needle, std::uint64_t stop_at = UINT64_MAX) {
  std::uint64_t n = 0;
  // The search resumes after each match, so overlaps are not counted: "aa" occurs twice in "aaaa",
  // not three times.
  for (std::size_t at = find_from(text, needle, 0); at != std::string_view::npos && n < stop_at;
       at = find_from(text, needle, at + needle.size())) {
    ++n;
  }
  return n;
}

std::string replace_every(std::string_view text, std::string_view from, std::string_view to,
                          std::size_t result_size = 0) {
  std::string out;
  // result_size is only a reservation hint; 0 falls back to the input's size.
  out.reserve(result_size == 0 ? text.size() : result_size);
  std::size_t pos = 0;
  // Same non-overlapping walk as count_occurrences: replace_every("a\nb\n", "\n", "\r\n") gives
  // "a\r\nb\r\n".
  for (std::size_t at = find_from(text, from, 0); at != std::string_view::npos; at = find_from(text, from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The size of `text` with `count` occurrences of `from` replaced by `to`.
std::uint64_t size_after(std::string_view text, std::string_view from, std::string_view to, std::uint64_t count) {
  // Example: a 100-byte text with 2 replacements of a 3-byte string by a 5-byte one gives 100 - 6
  // + 10 = 104. The subtraction cannot underflow, since the counted occurrences lie inside text.
  return text.size() - count * from.size() + count * to.size();
}

// The smallest number of replacements that makes the text pass the write
// cap; counting can stop there.
std::uint64_t count_past_cap(std::string_view text, std::string_view from, std::string_view to) {
  // A replacement that does not grow the text can never push it past the cap, so counting is never
  // cut short.
  if (to.size() <= from.size()) return UINT64_MAX;
  const std::uint64_t growth = to.size() - from.size();
  // A text already over the cap passes it with the first growing replacement.
  if (text.size() > max_write_bytes) return 1;
  // Example: a text 10 bytes under the cap with growth 4 gives 10 / 4 + 1 = 3. Two replacements
  // leave it 2 bytes under, and the third takes it 2 over.
  return (max_write_bytes - text.size()) / growth + 1;
}

// The target of a change and the file found there, held to what its preview
// answered when `seen` says.
struct ChangeTarget {
  WriteSpot spot;
  std::optional<OldFile> old;
};

std::expected<ChangeTarget, std::string> change_target(const OpenProject& project, std::string_view path,
                                                       std::uint64_t cap, const PreviewSeen& seen) {
  auto spot = resolve_write_spot(project, path);
  if (!spot) return std::unexpected(std::move(spot.error()));
  // The path must still lead to the target the preview saw, before anything is read.
  if (auto same = check_same_target(project.root, spot->path, seen.path); !same) {
    return std::unexpected(std::move(same.error()));
  }
  // The file is read through the folder the write will go to, bounded by `cap`, with the preview's
  // token for the change check.
  auto old = read_old_file(spot->target_folder(), spot->name, cap, seen.old_hash);
  if (!old) return std::unexpected(std::move(old.error()));
  return ChangeTarget{std::move(*spot), std::move(*old)};
}

// The target of an edit, whose file must exist. A file removed since its
// preview is a change too, so the check comes before the missing-file
// refusal.
std::expected<ChangeTarget, std::string> existing_edit_target(const OpenProject& project, std::string_view path,
                                                              const PreviewSeen& seen = {}) {
  // Edits read under the text-file limit, while writes read under the snapshot limit.
  auto target = change_target(project, path, max_text_file_bytes, seen);
  if (!target) return target;
  if (!target->old) {
    return std::unexpected(
        fill("Dosya yok: {}. Yeni dosya için write_file kullanın.", {shown_path(project.root, target->spot.path)}));
  }
  return target;
}

// The content an edit works on: the file's bytes, unless it is too large.
std::expected<std::string, std::string> edit_content(OldFile& old, std::string_view not_a_file) {
  // The caller picks the message: the preview passes not_a_file_text and the edit passes
  // not_a_file_target.
  if (!old.regular) return std::unexpected(std::string(not_a_file));
  // Only a file past the text limit is left unread.
  if (!old.content) {
    // With the content unread, the size check gives its own refusal; if the size passes anyway,
    // the answer is the read-failure word with the EFBIG text.
    auto fits = check_text_file_size(old.size);
    return std::unexpected(fits ? std::string(read_failed_word) + tool_os_error_text(EFBIG) : std::move(fits.error()));
  }
  return std::move(*old.content);
}

struct WriteTarget {
  WriteSpot spot;
  std::optional<Snapshot> snapshot;
  std::optional<std::string> old_hash;
  platform::Found found;  // what the write may take the place of
};

// The message of a failed change: one that found another file in its place
// than its check did was refused.
std::string change_failure_text(const OpenProject& project, const WriteSpot& spot, const WriteFailure& failure) {
  // Only a write-stage not_as_found becomes the changed-since-preview message; every other failure
  // uses write_failure_text.
  std::string text = failure.stage == WriteFailure::Stage::write && failure.error == platform::not_as_found
                         ? std::string(changed_since_preview_message)
                         : write_failure_text(failure);
  return std::move(text) + left_aside_note(project, spot.path, failure.left_at);
}

// The steps a write and its preview share: the size cap (before any path
// rule), the write rule, the check against the preview (a write only), the
// snapshot, from the one read that made the file's token.
std::expected<WriteTarget, std::string> prepare_write(const OpenProject& project, std::string_view path,
                                                      std::string_view content, const PreviewSeen& seen = {}) {
  // The size is checked first, so oversized content is refused before any path is resolved.
  if (auto size = check_write_size(content.size()); !size) return std::unexpected(std::move(size.error()));
  auto target = change_target(project, path, max_snapshot_bytes, seen);
  if (!target) return std::unexpected(std::move(target.error()));
  // The Found is computed from the old file before its content is moved into the snapshot.
  WriteTarget write{std::move(target->spot), std::nullopt, std::nullopt, found_for_change(target->old)};
  if (target->old) {
    OldFile& old = *target->old;
    if (!old.regular) return std::unexpected(std::string(not_a_file_target));
    // A file read whole gets a full snapshot; one past max_snapshot_bytes keeps only its kind
    // too_large and its size.
    write.snapshot =
        old.content ? snapshot_of_content(std::move(*old.content)) : Snapshot{Snapshot::Kind::too_large, {}, old.size};
    write.old_hash = std::move(old.token);
  }
  return write;
}

// The answer of a change that `replaced` put in place at `target`.
// `new_hash`: the token of what it wrote.
WriteResult written_result(const OpenProject& project, const std::filesystem::path& target,
                           std::optional<Snapshot> previous, std::string new_content, std::string new_hash,
                           std::uint64_t replacements, const platform::Replaced& replaced) {
  WriteResult result{display_path(project.root, target),
                     shown_path(project.root, target),
                     std::move(previous),
                     std::move(new_content),
                     replacements,
                     replaced.file_id,
                     replaced.folder_id,
                     std::move(new_hash),
                     {}};
  // leftover is a name in the target's folder, shown relative to the project root.
  if (!replaced.leftover.empty()) result.leftover = shown_path(project.root, target.parent_path() / replaced.leftover);
  return result;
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
  json out{{"path", result.path},
           {"shownPath", result.shown_path},
           {"previous", snapshot_to_json(result.previous)},
           {"newContent", result.new_content},
           {"replacements", result.replacements},
           {"fileId", result.file_id},
           {"folderId", result.folder_id},
           {"newHash", result.new_hash}};
  // The key is left out entirely when nothing was left aside.
  if (!result.leftover.empty()) out["leftover"] = result.leftover;
  return out;
}

std::string left_aside_note(const OpenProject& project, const std::filesystem::path& target, std::string_view left_at) {
  // An empty left_at gives an empty note, so callers append it unconditionally.
  if (left_at.empty()) return {};
  return fill(left_aside_message, {shown_path(project.root, target.parent_path() / left_at)});
}

std::string write_failure_text(const WriteFailure& failure) {
  const std::string_view what = failure.stage == WriteFailure::Stage::folders ? folder_failed_word : write_failed_word;
  return std::string(what) + tool_os_error_text(failure.error);
}

std::expected<void, std::string> check_write_size(std::uint64_t bytes) {
  // A size exactly at max_write_bytes passes.
  if (bytes <= max_write_bytes) return {};
  return std::unexpected(fill(
      "İçerik çok büyük ({} bayt, sınır {}).",
      {to_text(static_cast<unsigned long long>(bytes)), to_text(static_cast<unsigned long long>(max_write_bytes))}));
}

std::expected<EditOutcome, std::string> apply_exact_edit(std::string_view text, std::string_view old_string,
                                                         std::string_view new_string, bool replace_all) {
  // An empty old_string would match at every position, so it is refused.
  if (old_string.empty()) {
    return std::unexpected(std::string("old_string boş olamaz. Yeni dosya için write_file kullanın."));
  }
  if (old_string == new_string) return std::unexpected(std::string("old_string ile new_string aynı; değişiklik yok."));
  std::string from(old_string);
  std::string to(new_string);
  // With replace_all, counting stops as soon as the new text is sure to pass
  // the write cap: it is refused before anything is built.
  const auto count_of = [&] {
    // The lambda reads from and to by reference, so the CR LF retry below counts the converted
    // strings.
    return count_occurrences(text, from, replace_all ? count_past_cap(text, from, to) : UINT64_MAX);
  };
  std::uint64_t count = count_of();
  // Example: old_string "a\nb" against a text holding "a\r\nb" matches nothing at first. The retry
  // searches for "a\r\nb", and new_string is first brought to LF alone so any CR LF already in it
  // does not become "\r\r\n".
  if (count == 0 && text.find("\r\n") != std::string_view::npos && from.find('\n') != std::string::npos &&
      from.find("\r\n") == std::string::npos) {
    from = replace_every(old_string, "\n", "\r\n");
    to = replace_every(replace_every(new_string, "\r\n", "\n"), "\n", "\r\n");
    count = count_of();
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
  // With replace_all the count may have stopped at the cap point, yet it is already enough for
  // check_write_size to refuse.
  const std::uint64_t new_size = size_after(text, from, to, replace_all ? count : 1);
  if (auto fits = check_write_size(new_size); !fits) return std::unexpected(std::move(fits.error()));
  // new_size is exact, so the result is built with one reservation.
  return EditOutcome{replace_every(text, from, to, static_cast<std::size_t>(new_size)), count};
}

std::expected<EditPreview, std::string> preview_write(const OpenProject& project, std::string_view path,
                                                      std::string_view content) {
  auto target = prepare_write(project, path, content);
  if (!target) return std::unexpected(std::move(target.error()));
  EditPreview preview{display_path(project.root, target->spot.path),
                      std::nullopt,
                      std::string(content),
                      false,
                      0,
                      std::move(target->old_hash)};
  // With no snapshot there was no file: old_content stays null and old_is_binary false. A snapshot
  // that is not text, including too_large, marks the old file binary.
  if (target->snapshot) {
    if (target->snapshot->kind == Snapshot::Kind::text) {
      preview.old_content = std::move(target->snapshot->content);
    } else {
      preview.old_is_binary = true;
    }
  }
  return preview;
}

std::expected<WriteResult, std::string> write_file_tool(const OpenProject& project, std::string_view path,
                                                        std::string_view content, const PreviewSeen& seen) {
  auto target = prepare_write(project, path, content, seen);
  if (!target) return std::unexpected(std::move(target.error()));
  // Passing the Found from the read lets the write refuse when another file took that place since.
  auto written = write_at_spot(target->spot, content, true, &target->found);
  if (!written) return std::unexpected(change_failure_text(project, target->spot, written.error()));
  return written_result(project, target->spot.path, std::move(target->snapshot), std::string(content),
                        content_token(content), 0, *written);
}

std::expected<EditPreview, std::string> preview_edit(const OpenProject& project, const EditArgs& args) {
  auto target = existing_edit_target(project, args.path);
  if (!target) return std::unexpected(std::move(target.error()));
  auto content = edit_content(*target->old, not_a_file_text);
  if (!content) return std::unexpected(std::move(content.error()));
  auto text = file_text(std::move(*content));
  if (!text) return std::unexpected(std::move(text.error()));
  auto outcome = apply_exact_edit(text->text, args.old_string, args.new_string, args.replace_all);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto size = check_write_size(outcome->text.size()); !size) return std::unexpected(std::move(size.error()));
  return EditPreview{display_path(project.root, target->spot.path),
                     std::move(text->text),
                     std::move(outcome->text),
                     false,
                     outcome->replacements,
                     std::move(target->old->token)};
}

std::expected<WriteResult, std::string> edit_file_tool(const OpenProject& project, const EditArgs& args) {
  auto target = existing_edit_target(project, args.path, args.seen);
  if (!target) return std::unexpected(std::move(target.error()));
  // One read serves the check, the snapshot and the edit, through the folder
  // the write goes to.
  WriteSpot& spot = target->spot;
  // The Found is taken before edit_content moves the file's bytes out.
  const platform::Found found = found_for_change(target->old);
  auto content = edit_content(*target->old, not_a_file_target);
  if (!content) return std::unexpected(std::move(content.error()));
  // The snapshot is taken from the read bytes before file_text consumes them; past
  // max_snapshot_bytes only the size is kept.
  const std::optional<Snapshot> snapshot =
      content->size() > max_snapshot_bytes
          ? Snapshot{Snapshot::Kind::too_large, {}, static_cast<std::uint64_t>(content->size())}
          : snapshot_of_content(*content);
  auto read = file_text(std::move(*content));
  if (!read) return std::unexpected(std::move(read.error()));
  auto outcome = apply_exact_edit(read->text, args.old_string, args.new_string, args.replace_all);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto size = check_write_size(outcome->text.size()); !size) return std::unexpected(std::move(size.error()));
  std::string bytes;
  // When the read reported had_bom, the written bytes get `bom` back in front, so the file keeps
  // it while new_content in the answer stays without it.
  if (read->had_bom) {
    bytes.reserve(bom.size() + outcome->text.size());
    bytes.append(bom);
    bytes.append(outcome->text);
  }
  const std::string_view put = read->had_bom ? std::string_view(bytes) : std::string_view(outcome->text);
  auto written = write_at_spot(spot, put, false, &found);
  if (!written) return std::unexpected(change_failure_text(project, spot, written.error()));
  // The token is of the bytes actually written, including `bom`, so an undo compares against what
  // is on disk.
  std::string new_hash = content_token(put);
  return written_result(project, spot.path, snapshot, std::move(outcome->text), std::move(new_hash),
                        outcome->replacements, *written);
}

}  // namespace vexlo
