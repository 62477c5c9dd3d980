/*
 * Parses the page's settings patches and keeps shell.json in step with the settings held in
 * ShellState. A failed read at start leaves ShellState marked unread, and reread, save and update
 * each try the read again first, so a patch is never applied to defaults over a file that exists.
 * update_shell_settings changes the desktop first (hot key, then start-up entry) and saves last.
 * When a later step fails, it puts those desktop changes back in reverse order.
 */
#include "shell/shell_settings.h"

#include "base/os_error.h"
#include "base/text.h"
#include "command/answer_words.h"
#include "command/command.h"
#include "shell/hotkey.h"
#include "shell/hotkey_text.h"
#include "shell/shell_state.h"
#include "store/json_file.h"

namespace vexlo {

std::expected<ShellPatch, std::string> read_shell_patch(const json& value) {
  if (!value.is_object()) return std::unexpected(detail::invalid_type(value, "struct ShellPatch"));
  ShellPatch patch;
  // Null counts as absent, so the page may send every member and still leave some unchanged. A
  // wrong type in any member refuses the whole patch before anything is applied.
  for (auto [name, field] :
       {std::pair{"closeToTray", &patch.close_to_tray}, std::pair{"notifications", &patch.notifications},
        std::pair{"autostart", &patch.autostart}}) {
    auto it = value.find(name);
    if (it == value.end() || it->is_null()) continue;
    auto flag = detail::to_bool_arg(*it);
    if (!flag) return std::unexpected(flag.error());
    *field = *flag;
  }
  if (auto it = value.find("hotkey"); it != value.end() && !it->is_null()) {
    auto text = detail::to_string_arg(*it);
    if (!text) return std::unexpected(text.error());
    patch.hotkey = std::move(*text);
  }
  return patch;
}

std::expected<ShellSettings, std::string> load_shell_settings(const std::filesystem::path& path) {
  auto value = load_json_document(path, shell_settings_cap_bytes);
  if (!value) return std::unexpected(std::move(value.error()));
  auto settings = read_shell_settings(*value);
  if (!settings) return std::unexpected(path.string() + ": " + settings.error());
  return settings;
}

std::expected<std::optional<std::filesystem::path>, std::string> set_shell_settings_aside(ShellState& st) {
  // A file that reads now needs no setting aside: the answer is null, and the reread has already
  // put its settings in force.
  if (auto read = reread_shell_settings(st)) return std::nullopt;
  auto aside = set_document_aside(st.documents(), st.settings_path());
  if (!aside) return aside;
  // The settings in force stay (the defaults, where the file could not be
  // read at start), and the next change stores them.
  st.set_settings_read(st.settings());
  return aside;
}

std::expected<void, std::string> reread_shell_settings(ShellState& st) {
  if (!st.settings_unread()) return {};
  st.set_settings_read(load_shell_settings(st.settings_path()));
  if (auto unread = st.settings_unread()) return std::unexpected(std::string(read_failed_word) + *unread);
  (void)apply_hotkey(st, st.settings().hotkey);  // the outcome is in the hot-key status
  return {};
}

std::expected<void, std::string> save_shell_settings(ShellState& st, const ShellSettings& settings) {
  if (st.settings_unread()) return reread_shell_settings(st);
  return write_json_file(st.documents(), st.settings_path(), settings_json(settings), shell_settings_cap_bytes);
}

std::expected<ordered_json, std::string> update_shell_settings(ShellState& st, const ShellPatch& patch) {
  if (auto read = reread_shell_settings(st); !read) return std::unexpected(std::move(read.error()));
  ShellSettings working = st.settings();
  const HotkeyStatus before = st.hotkey_status();
  bool hotkey_applied = false;

  if (patch.hotkey) {
    // A hot key that trims to empty (for example "  ") first unregisters the current one, and only
    // then do the working settings drop it.
    if (trim_white_space(*patch.hotkey).empty()) {
      if (auto applied = apply_hotkey(st, std::nullopt); !applied) return std::unexpected(applied.error());
      working.hotkey.reset();
    } else {
      auto parsed = parse_hotkey(*patch.hotkey);
      if (!parsed) return std::unexpected(parsed.error());
      if (auto applied = apply_hotkey(st, parsed->canonical); !applied) return std::unexpected(applied.error());
      working.hotkey = parsed->canonical;
    }
    hotkey_applied = true;
  }
  // Puts back the registration captured before this call, and only when this call changed it.
  auto undo_hotkey = [&] {
    if (hotkey_applied) restore_hotkey(st, before);
  };

  auto set_autostart = [&st](bool on) -> std::expected<void, std::string> {
    auto autostart = st.desktop().autostart;
    if (!autostart) return std::unexpected(std::string("start-up entries are not available here"));
    return on ? autostart->enable() : autostart->disable();
  };
  bool autostart_changed = false;
  // Only a real change touches the start-up entry, so a patch that repeats the current value never
  // fails where start-up entries are not available.
  if (patch.autostart && *patch.autostart != working.autostart) {
    if (auto changed = set_autostart(*patch.autostart); !changed) {
      undo_hotkey();
      return std::unexpected("autostart: " + changed.error());
    }
    working.autostart = *patch.autostart;
    autostart_changed = true;
  }
  if (patch.close_to_tray) working.close_to_tray = *patch.close_to_tray;
  if (patch.notifications) working.notifications = *patch.notifications;

  if (auto saved = save_shell_settings(st, working); !saved) {
    // Undoes the changes in reverse order: the start-up entry goes back to the negation of what
    // was just set, then the hot key. Failures during this undo are ignored.
    if (autostart_changed) (void)set_autostart(!working.autostart);
    undo_hotkey();
    // Refused for a file found to be no document since: shown as one that
    // cannot be read, until it can be or is put aside.
    if (auto read = load_shell_settings(st.settings_path()); !read) st.set_settings_read(std::move(read));
    return std::unexpected(saved.error());
  }
  // The state takes the working copy only after the save succeeds, so any failure above leaves the
  // settings in force untouched.
  st.set_settings(working);
  return shell_info(st);
}

}  // namespace vexlo
