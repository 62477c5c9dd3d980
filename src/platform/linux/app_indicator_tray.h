#pragma once
// The tray icon as a StatusNotifierItem (libayatana-appindicator3): the
// desktop's panel shows it and opens its menu on a click. Needs GTK.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace vexlo::platform {

struct TraySpec {
  std::string id;       // the indicator's id
  std::string tooltip;  // shown as the indicator's title
  TrayLabels labels;
  int image_size = 0;
  std::vector<std::uint8_t> image_rgba;  // image_size * image_size straight RGBA
  // A private folder (created 0700) where the image is written as PNG, since
  // the panel reads icons from files.
  std::filesystem::path image_dir;
  // Called on the event-loop thread for each chosen item; the middle click
  // on the icon chooses Open.
  std::function<void(TrayItem)> on_item;
};

std::expected<std::shared_ptr<Tray>, std::string> make_app_indicator_tray(TraySpec spec);

// The desktop's resolution in dots per inch (96 at scale 1).
double desktop_dpi();

}  // namespace vexlo::platform
