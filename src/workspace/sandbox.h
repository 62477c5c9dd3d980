#pragma once
// The path sandbox: every project-relative path text a tool receives passes
// the text rule, then the read rule or the write rule. Each refusal is the
// one Turkish sentence shown to the model and the user. The rules keep no
// state and may run on any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_at.h"
#include "workspace/app_state.h"

namespace vexlo {

// Longest path text accepted, in UTF-8 bytes after trimming.
inline constexpr std::size_t max_relative_path_bytes = 1024;

// The text rule: the names of a project-relative path (empty for the root).
// Names are never empty, ".", "..", and carry no character or device name
// that Windows refuses (the rules hold on every system, so a project moves
// between systems).
std::expected<std::vector<std::string>, std::string> check_relative_path(std::string_view text);

// The names joined with "/", or "." for none (used in the sandbox's messages).
std::string display_components(const std::vector<std::string>& components);

// The system's final path (every link resolved), or "Yol çözümlenemedi: {}".
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

// True when `path` is `root` or lies below it, compared name by name exactly.
// Both are expected canonical (or built onto a canonical root).
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// The read rule: the canonical path of an existing entry inside the project
// (the empty text names the root). Every tool checks the kind it needs.
std::expected<std::filesystem::path, std::string> resolve_existing_path(const OpenProject& project,
                                                                        std::string_view text);

// The write rule: the absolute target of a write (the canonical existing part
// with the missing names appended). The target is never a folder, never
// outside the project and never in a protected folder. Missing folders are
// left for the writer to create.
std::expected<std::filesystem::path, std::string> resolve_write_path(const OpenProject& project, std::string_view text);

// The comparison key of the protected-folder test: the path as text,
// lower-cased (Unicode default mapping), trailing separators removed.
std::string path_compare_key(const std::filesystem::path& path);

// True when `target` equals or lies below one of `protected_dirs`, as written
// or as resolved now, ignoring letter case.
bool is_protected_path(const std::filesystem::path& target, const std::vector<std::filesystem::path>& protected_dirs);

// A path as answers show it: relative to `root` with "/" between the names,
// "" for the root itself; for a path outside `root` all its plain names.
// Names that are not valid UTF-8 are decoded lossily.
std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path);

// A name or display path as the tools' listings and refusals write it, one
// to a line: a backslash as "\\", a line feed as "\n", a carriage return as
// "\r", a tab as "\t", any other control character (ESC, DEL) as "\xNN"
// and a C1 control, line or paragraph separator or direction mark as
// "\uNNNN", so that no name can make a line of its own, show its letters in
// another order or reach a terminal raw.
std::string listed_text(std::string_view shown);
// The same without the backslash: how refusals echo a name or a path.
std::string controls_escaped(std::string_view shown);
// display_path as answers put it in a sentence, with controls_escaped: how
// the file tools name a file they wrote, refused or left somewhere.
std::string shown_path(const std::filesystem::path& root, const std::filesystem::path& path);

// What the tools call an entry that is neither a file, a folder nor a link
// ("FIFO", "soket", "karakter aygıtı", "blok aygıtı", else "özel dosya").
std::string_view special_kind_text(platform::SpecialKind kind);

// An OS error as the tools' Turkish answers write it: in Turkish where it
// has words of its own, else "<system message> (os error N)".
std::string tool_os_error_text(int code);

// A path as text (lossy UTF-8), for messages and JSON.
std::string path_text(const std::filesystem::path& path);

// Writes the whole buffer to `path`, creating the file or truncating and
// rewriting it in place. The error is the system's error text ("... (os error N)").
std::expected<void, std::string> write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The sandbox's messages.
namespace sandbox_message {
inline constexpr std::string_view nul = "Geçersiz yol (NUL karakteri).";
inline constexpr std::string_view too_long = "Yol çok uzun.";
inline constexpr std::string_view absolute =
    "Mutlak yollar kabul edilmez: \"{}\". Proje köküne göre göreli bir yol kullanın (ör. src/main.ts).";
inline constexpr std::string_view colon =
    "Geçersiz yol: \"{}\". Sürücü harfi veya ':' içeren yollar kabul edilmez; proje köküne göre göreli bir yol "
    "kullanın.";
inline constexpr std::string_view parent = "Proje klasörünün dışına çıkan yollar ('..') kabul edilmez: \"{}\".";
inline constexpr std::string_view trailing_dot_space = "Geçersiz dosya adı (nokta veya boşlukla bitemez): \"{}\".";
inline constexpr std::string_view bad_char = "Geçersiz karakter içeren dosya adı: \"{}\".";
inline constexpr std::string_view reserved = "Windows'ta ayrılmış bir ad kullanılamaz: \"{}\".";
inline constexpr std::string_view not_found = "Bulunamadı: {}";
inline constexpr std::string_view unresolved = "Yol çözümlenemedi: {}";
inline constexpr std::string_view read_outside =
    "Erişim reddedildi: \"{}\" proje klasörünün dışını gösteriyor (sembolik bağlantı/junction).";
inline constexpr std::string_view file_required = "Bir dosya yolu gerekli.";
inline constexpr std::string_view write_outside = "Erişim reddedildi: \"{}\" proje klasörünün dışını gösteriyor.";
inline constexpr std::string_view is_folder = "\"{}\" bir klasör; dosya yolu bekleniyordu.";
inline constexpr std::string_view repository_through_link =
    "Erişim reddedildi: \"{}\" bir bağlantı üzerinden deponun kendi dosyalarını (.git) gösteriyor; onlar yalnızca "
    "kendi yollarıyla yazılır.";
inline constexpr std::string_view outside = "Erişim reddedildi: proje klasörünün dışı.";
inline constexpr std::string_view protected_dir =
    "Erişim reddedildi: uygulamanın kendi ayar/izin dosyaları düzenlenemez.";
}  // namespace sandbox_message

}  // namespace vexlo
