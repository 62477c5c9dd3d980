/*
 * Reads and sets the user's default application for a content type through GIO, by desktop id;
 * make_default_handler asks default_handler_id first, so an entry that is already the default is
 * left untouched.
 */
#include "platform/scheme_handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace vexlo::platform {

std::string default_handler_id(std::string_view content_type) {
  const std::string type(content_type);
  // FALSE: the default is looked up whether or not it supports URIs.
  GAppInfo* info = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (info == nullptr) return {};
  const char* id = g_app_info_get_id(info);
  std::string out = id != nullptr ? id : "";
  g_object_unref(info);
  return out;
}

std::expected<void, std::string> make_default_handler(std::string_view desktop_id, std::string_view content_type) {
  // An empty desktop_id matches when no default exists, and succeeds at once.
  if (default_handler_id(content_type) == desktop_id) return {};
  const std::string id(desktop_id);
  const std::string type(content_type);
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (info == nullptr) return std::unexpected("no desktop entry " + id + " is installed");
  GError* error = nullptr;
  const gboolean set = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
  g_object_unref(info);
  if (set == FALSE) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace vexlo::platform
