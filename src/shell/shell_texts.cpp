/*
 * Looks up the shell's fixed texts by key in one table of English and Turkish pairs, and builds
 * the tray menu's labels and the tray tooltip from it. tray_labels goes through shell_text for
 * each item, so a key missing from the table gives an empty label rather than a failure.
 */
#include "shell/shell_texts.h"

#include <array>

#include "config/app_config.h"

namespace vexlo {

namespace {

struct ShellText {
  std::string_view key;
  std::string_view en;
  std::string_view tr;
};

// A text past the thirteenth does not compile until this count is raised with it.
constexpr std::array<ShellText, 13> texts = {{
    {"open", "Open Vexlo", "Vexlo'yu aç"},
    {"new_chat", "New chat", "Yeni sohbet"},
    {"updates", "Check for updates", "Güncellemeleri denetle"},
    {"settings", "Settings", "Ayarlar"},
    {"quit", "Quit", "Çık"},
    {"finished", "Vexlo finished a task", "Vexlo bir görevi bitirdi"},
    {"approval", "Vexlo needs your approval", "Vexlo onayını bekliyor"},
    {"tray_hint", "Vexlo is still running in the tray", "Vexlo bildirim alanında çalışmaya devam ediyor"},
    {"tray_hint_body", "To quit, choose Quit from the tray icon's menu.",
     "Kapatmak için simgenin menüsünden Çık'ı seç."},
    {"page_stopped", "Vexlo's window stopped unexpectedly", "Vexlo'nun penceresi beklenmedik biçimde durdu"},
    {"page_stopped_body",
     "It stopped again right after it was loaded again. You can load it once more, or quit Vexlo and start it again.",
     "Yeniden yüklendikten hemen sonra yine durdu. Bir kez daha yükleyebilir ya da Vexlo'dan çıkıp yeniden "
     "başlatabilirsin."},
    {"page_stopped_close", "Close", "Kapat"},
    {"page_stopped_reload", "Load again", "Yeniden yükle"},
}};

}  // namespace

// A linear scan that stops at the first entry with a matching key. The views returned point into
// the static table, so they stay valid for the whole run. For example, lang "tr-TR" is not "tr"
// and gets the English text.
std::string_view shell_text(std::string_view lang, std::string_view key) {
  for (const auto& t : texts) {
    if (t.key == key) return lang == "tr" ? t.tr : t.en;
  }
  return {};
}

platform::TrayLabels tray_labels(std::string_view lang) {
  platform::TrayLabels labels;
  constexpr std::array<std::string_view, platform::tray_item_count> keys = {"open", "new_chat", "updates", "settings",
                                                                            "quit"};
  // Item i takes the text of keys[i], so the order of keys is the order the labels are read in.
  for (std::size_t i = 0; i < keys.size(); ++i) labels[i] = std::string(shell_text(lang, keys[i]));
  return labels;
}

std::string tray_tooltip(std::string_view identifier, std::string_view release_identifier) {
  const std::string product(config::product_name);
  if (identifier == release_identifier) return product;
  // Example: an identifier "a.b.beta" that differs from the release one gives "<product> (beta)";
  // an identifier with no '.' is put whole between the brackets.
  const auto dot = identifier.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? identifier : identifier.substr(dot + 1);
  return product + " (" + std::string(last) + ")";
}

}  // namespace vexlo
