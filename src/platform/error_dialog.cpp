/*
 * Shows a modal GTK 3 error dialog without linking GTK: the library is opened with dlopen at the
 * call, each needed function is looked up by name, and GTK is started only when no default display
 * exists yet. Any failure on the way returns false with nothing shown.
 */
#include "platform/error_dialog.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/environment.h"

namespace vexlo::platform {

namespace {

// GTK 3's values of GtkMessageType and GtkButtonsType (a stable ABI).
constexpr int message_error = 3;  // GTK_MESSAGE_ERROR
constexpr int buttons_close = 2;  // GTK_BUTTONS_CLOSE

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The cast does no checking: each Function type given below must match the C function's real
// signature.
template <typename Function>
Function find(void* library, const char* name) {
  return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

bool show_error_dialog(const std::string& title, const std::string& text) {
  if (!has_display()) return false;
  // Runs before the library is loaded, so the bus setting is already in the environment when GLib
  // first reads it.
  go_without_a_stray_session_bus();
  void* gtk = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (gtk == nullptr) return false;
  const auto default_display = find<void* (*)()>(gtk, "gdk_display_get_default");
  const auto disable_setlocale = find<void (*)()>(gtk, "gtk_disable_setlocale");
  const auto init_check = find<int (*)(int*, char***)>(gtk, "gtk_init_check");
  const auto dialog_new = find<void* (*)(void*, int, int, int, const char*, ...)>(gtk, "gtk_message_dialog_new");
  const auto secondary = find<void (*)(void*, const char*, ...)>(gtk, "gtk_message_dialog_format_secondary_text");
  const auto set_title = find<void (*)(void*, const char*)>(gtk, "gtk_window_set_title");
  const auto run = find<int (*)(void*)>(gtk, "gtk_dialog_run");
  const auto destroy = find<void (*)(void*)>(gtk, "gtk_widget_destroy");
  // All eight must resolve, so no call below goes through a null pointer.
  if (default_display == nullptr || disable_setlocale == nullptr || init_check == nullptr || dialog_new == nullptr ||
      secondary == nullptr || set_title == nullptr || run == nullptr || destroy == nullptr) {
    return false;
  }
  // A program that started GTK already (the app) has its display; otherwise
  // GTK starts here, keeping the C locale as it is, as in the app.
  if (default_display() == nullptr) {
    disable_setlocale();
    if (init_check(nullptr, nullptr) == 0) return false;
  }
  // For "Save failed\nDisk full" the headline is "Save failed" and "Disk full" goes below; text
  // without a newline is the headline alone, since substr(0, npos) takes all of it.
  const auto line_end = text.find('\n');
  const std::string headline = text.substr(0, line_end);
  // The text goes through "%s", so a '%' in it is never read as a format directive.
  void* dialog = dialog_new(nullptr, 0, message_error, buttons_close, "%s", headline.c_str());
  if (dialog == nullptr) return false;
  if (line_end != std::string::npos) secondary(dialog, "%s", text.substr(line_end + 1).c_str());
  set_title(dialog, title.c_str());
  run(dialog);
  destroy(dialog);
  return true;
}

}  // namespace vexlo::platform
