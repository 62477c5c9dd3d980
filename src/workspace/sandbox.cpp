/*
 * Decides which paths of a project the tools may read and write, and writes names and paths out as
 * text. check_relative_path splits a given path into components and refuses absolute forms, "..",
 * NUL, colons, trailing dots or spaces, some characters and device stems that Windows reserves.
 * resolve_existing_path joins the components to the project root, resolves links and requires the
 * result to lie inside the root. resolve_write_path resolves the existing prefix one component at
 * a time and appends the missing rest. It then refuses folders, paths outside the root, protected
 * folders, and repository folders reached only through a link. The escaping helpers write control
 * and invisible direction characters out, so they are visible in answers.
 */
#include "workspace/sandbox.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fs_at.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {

// Refusal with a fixed text; the overload below puts an escaped value into a pattern.
std::unexpected<std::string> refuse(std::string_view message) { return std::unexpected(std::string(message)); }

// A name in a refusal is written as the listings write it: no control
// character of it reaches the answer raw.
std::unexpected<std::string> refuse(std::string_view pattern, std::string_view value) {
  return std::unexpected(fill(pattern, {controls_escaped(value)}));
}

// Device names that Windows reserves whatever the extension; the superscript
// digits are compared as they stand.
constexpr std::array<std::string_view, 30> reserved_names = {
    "con",  "prn",  "aux",  "nul",       "com1",      "com2",      "com3",      "com4",      "com5",   "com6",
    "com7", "com8", "com9", "com\u00b9", "com\u00b2", "com\u00b3", "lpt1",      "lpt2",      "lpt3",   "lpt4",
    "lpt5", "lpt6", "lpt7", "lpt8",      "lpt9",      "lpt\u00b9", "lpt\u00b2", "lpt\u00b3", "conin$", "conout$"};

// Only the part before the first dot counts, with ASCII letters lowered: "CON.txt" and
// "nul.tar.gz" are refused, "con1" is not.
bool is_reserved_stem(std::string_view part) {
  std::string stem(part.substr(0, part.find('.')));
  for (char& c : stem) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(reserved_names.begin(), reserved_names.end(), stem) != reserved_names.end();
}

// Bytes from 0x80 up are not flagged, so UTF-8 names pass.
bool has_bad_char(std::string_view part) {
  return std::any_of(part.begin(), part.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || ch == '"' || ch == '*' || ch == '<' || ch == '>' || ch == '?' || ch == '|';
  });
}

// Whether an entry is there at all: following links first, then the entry
// itself (so a dangling link counts as existing).
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (!ec && st.type() != fs::file_type::not_found) return true;
  const auto own = fs::symlink_status(path, ec);
  return !ec && own.type() != fs::file_type::not_found;
}

// Does not follow links, so a link component counts as existing even when its target is missing.
bool entry_itself_exists(const fs::path& path) {
  std::error_code ec;
  const auto own = fs::symlink_status(path, ec);
  return !ec && own.type() != fs::file_type::not_found;
}

bool is_folder_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The protected folder as it resolves now: the canonical form of its nearest
// existing ancestor with the missing names appended again.
fs::path resolved_form(const fs::path& written) {
  // For /a/b/c where only /a exists and resolves to /x/a, the missing names c and b are collected
  // and /x/a/b/c comes back.
  fs::path current = written;
  std::vector<fs::path> missing;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) canonical /= *it;
      return canonical;
    }
    const fs::path name = current.filename();
    const fs::path parent = current.parent_path();
    // No resolvable ancestor is left, so the path is returned as written.
    if (name.empty() || parent.empty() || parent == current) return written;
    missing.push_back(name);
    current = parent;
  }
}

// A prefix counts only on a separator boundary: "c:/p/secret" covers "c:/p/secret" and
// "c:/p/secret/x", but not "c:/p/secrets".
bool key_covers(std::string_view target, std::string_view key) {
  if (target.size() < key.size() || target.compare(0, key.size(), key) != 0) return false;
  if (target.size() == key.size()) return true;
  const char next = target[key.size()];
  return next == '\\' || next == '/';
}

}  // namespace

std::expected<std::vector<std::string>, std::string> check_relative_path(std::string_view text) {
  namespace m = sandbox_message;
  // NUL is checked before trimming, so one at either end is refused too.
  if (text.find('\0') != std::string_view::npos) return refuse(m::nul);
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.size() > max_relative_path_bytes) return refuse(m::too_long);
  std::string slashed(trimmed);
  // Backslashes become separators, so both spellings split the same way.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> components;
  // An empty or all-white path gives no components, which means the root.
  if (slashed.empty()) return components;
  if (slashed.front() == '/') return refuse(m::absolute, text);
  // Any colon is refused, a drive form such as "c:" included.
  if (slashed.find(':') != std::string::npos) return refuse(m::colon, text);

  std::size_t start = 0;
  // The test uses <=, so the part after the last separator is handled; "a//./b/" yields just "a"
  // and "b".
  while (start <= slashed.size()) {
    std::size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    const std::string_view part = std::string_view(slashed).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse(m::parent, text);
    if (part.back() == ' ' || part.back() == '.') return refuse(m::trailing_dot_space, part);
    if (has_bad_char(part)) return refuse(m::bad_char, part);
    if (is_reserved_stem(part)) return refuse(m::reserved, part);
    components.emplace_back(part);
  }
  return components;
}

std::string display_components(const std::vector<std::string>& components) {
  if (components.empty()) return ".";
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

// A NUL in the path is refused as an invalid argument before canonicalization, and both failures
// produce the same unresolved refusal.
std::expected<fs::path, std::string> canonical_path(const fs::path& path) {
  std::error_code ec;
  if (path.native().find('\0') != std::string::npos) ec = std::make_error_code(std::errc::invalid_argument);
  fs::path canonical = ec ? fs::path() : fs::canonical(path, ec);
  if (ec) return refuse(sandbox_message::unresolved, tool_os_error_text(ec.value()));
  return canonical;
}

// Compares whole components, so root /p contains /p/a but not /pa; root is read as given, while
// callers pass canonical paths.
bool path_is_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of root
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

std::expected<fs::path, std::string> resolve_existing_path(const OpenProject& project, std::string_view text) {
  auto components = check_relative_path(text);
  if (!components) return std::unexpected(components.error());
  fs::path joined = project.root;
  for (const auto& c : *components) joined /= c;
  // Checked first so a missing path is refused as not found, not with the system's resolve error.
  if (!entry_exists(joined)) return refuse(sandbox_message::not_found, display_components(*components));
  auto canonical = canonical_path(joined);
  // Gone since the look: absent, as one never there.
  if (!canonical && !entry_exists(joined)) return refuse(sandbox_message::not_found, display_components(*components));
  if (!canonical) return canonical;
  // A link anywhere on the path is followed here, so one whose target lies outside the root is
  // refused.
  if (!path_is_inside(*canonical, project.root)) {
    return refuse(sandbox_message::read_outside, display_components(*components));
  }
  return canonical;
}

// Whether `name` is a repository's own folder (".git", in any case), whose
// configuration and hooks decide what git runs.
bool is_repository_name(const fs::path& name) { return to_lower(path_text(name)) == ".git"; }

std::expected<fs::path, std::string> resolve_write_path(const OpenProject& project, std::string_view text) {
  auto components = check_relative_path(text);
  if (!components) return std::unexpected(components.error());
  // A write needs a file, so the root itself is refused.
  if (components->empty()) return refuse(sandbox_message::file_required);

  fs::path current = project.root;
  std::size_t existing = 0;
  // Each existing component is resolved on top of the already resolved folder, so every link on
  // the way must land inside the root.
  for (; existing < components->size(); ++existing) {
    const fs::path candidate = current / (*components)[existing];
    // From the first missing entry on, the names are appended unresolved below.
    if (!entry_itself_exists(candidate)) break;
    auto canonical = canonical_path(candidate);
    // Gone since the look: absent, as one never there.
    if (!canonical && !entry_itself_exists(candidate)) break;
    if (!canonical) return canonical;
    if (!path_is_inside(*canonical, project.root)) {
      return refuse(sandbox_message::write_outside, display_components(*components));
    }
    current = std::move(*canonical);
  }
  // Only a path that exists whole can be a folder; links are followed for this test.
  if (existing == components->size() && is_folder_following_links(current)) {
    return refuse(sandbox_message::is_folder, display_components(*components));
  }
  for (std::size_t i = existing; i < components->size(); ++i) current /= (*components)[i];
  // Checked again because appended names are not resolved.
  if (!path_is_inside(current, project.root)) return refuse(sandbox_message::outside);
  if (is_protected_path(current, project.protected_dirs)) return refuse(sandbox_message::protected_dir);
  // An edit there asks by the path it names: one whose path names none and
  // reaches a repository's files through a link was judged as another file.
  auto below = current.begin();
  // Skips the root's components in current, which the check above shows lies inside the root.
  for (const fs::path& part : project.root) {
    if (!part.empty()) ++below;
  }
  // A path such as "docs/cfg" whose docs links into .git is refused, while a path that names
  // ".git" itself goes on past this check.
  if (std::any_of(below, current.end(), is_repository_name) &&
      std::none_of(components->begin(), components->end(),
                   [](const std::string& name) { return is_repository_name(name); })) {
    return refuse(sandbox_message::repository_through_link, display_components(*components));
  }
  return current;
}

// Lower-cased with trailing separators dropped, so "C:/Work/" and "c:/work" give the same key.
std::string path_compare_key(const fs::path& path) {
  std::string key = to_lower(path_text(path));
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  return key;
}

bool is_protected_path(const fs::path& target, const std::vector<fs::path>& protected_dirs) {
  const std::string t = path_compare_key(target);
  return std::any_of(protected_dirs.begin(), protected_dirs.end(), [&](const fs::path& dir) {
    // Both the written and the resolved form of each protected folder are compared, so reaching it
    // through a link, or before it exists, still matches.
    return key_covers(t, path_compare_key(dir)) || key_covers(t, path_compare_key(resolved_form(dir)));
  });
}

std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  return is_valid_utf8(bytes) ? bytes : decode_utf8_lossy(bytes);
}

// ENAMETOOLONG gets its own text with the code; other codes use os_error_text.
std::string tool_os_error_text(int code) {
  if (code == ENAMETOOLONG) return "Dosya adı çok uzun (os error " + std::to_string(code) + ")";
  return os_error_text(code);
}

namespace {

// The code point of the two- or three-byte sequence at `at` if it is one
// that breaks a line or turns the text's direction without showing: a C1
// control (NEL among them), U+061C, U+200E-F, U+2028-202E, U+2066-2069.
char32_t invisible_at(std::string_view text, std::size_t at) {
  // Reads past the end come back as 0, so a cut-off sequence matches nothing.
  const auto byte = [&](std::size_t i) -> char32_t {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
  };
  // For C2 80 to C2 9F the second byte equals the code point, U+0080 to U+009F.
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return byte(1);
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 0x061C;
  if (byte(0) != 0xE2 || (byte(1) != 0x80 && byte(1) != 0x81) || byte(2) < 0x80 || byte(2) > 0xBF) return 0;
  // Decodes E2 80 xx and E2 81 xx as UTF-8: E2 80 8E gives 0x2000 + 0x0E = U+200E.
  const char32_t code = 0x2000U + ((byte(1) & 0x3FU) << 6U) + (byte(2) & 0x3FU);
  const bool hidden =
      code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  return hidden ? code : 0;
}

// `shown` with its control characters written out, and its backslashes
// doubled with `backslash`.
std::string escaped(std::string_view shown, bool backslash) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    const auto byte = static_cast<unsigned char>(c);
    if (const char32_t code = invisible_at(shown, i)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
      i += code < 0x800 ? 1 : 2;
    } else if (c == '\\' && backslash) {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view special_kind_text(platform::SpecialKind kind) {
  switch (kind) {
    case platform::SpecialKind::fifo:
      return "FIFO";
    case platform::SpecialKind::socket:
      return "soket";
    case platform::SpecialKind::character_device:
      return "karakter aygıtı";
    case platform::SpecialKind::block_device:
      return "blok aygıtı";
    case platform::SpecialKind::none:
      break;
  }
  // Reached for none and for any value the switch does not name.
  return "özel dosya";
}

std::string controls_escaped(std::string_view shown) { return escaped(shown, false); }

// Doubling backslashes lets a name that holds a real backslash-n be told apart from an escaped
// newline.
std::string listed_text(std::string_view shown) { return escaped(shown, true); }

std::string shown_path(const fs::path& root, const fs::path& path) {
  return controls_escaped(display_path(root, path));
}

// Drops the root's components when the path lies inside it, then skips empty, ".", ".." and
// separator components: root /p and /p/src/a.c give "src/a.c", and the root itself gives "".
std::string display_path(const fs::path& root, const fs::path& path) {
  auto it = path.begin();
  if (path_is_inside(path, root)) {
    for (auto r = root.begin(); r != root.end(); ++r) {
      if (!r->empty()) ++it;
    }
  }
  std::string out;
  for (; it != path.end(); ++it) {
    const fs::path& name = *it;
    if (name.empty() || name == "." || name == ".." || name == "/" || name.has_root_name()) continue;
    if (!out.empty()) out += '/';
    out += path_text(name);
  }
  return out;
}

// Only the error's text is passed on.
std::expected<void, std::string> write_bytes(const fs::path& path, std::string_view bytes) {
  auto written = platform::write_whole_file(path, bytes);
  if (!written) return std::unexpected(os_error_text(written.error()));
  return {};
}

}  // namespace vexlo
