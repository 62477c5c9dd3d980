#pragma once
// Window "main" of GtkHost as the desktop integration sees it: its state
// among the other windows, show / hide / minimise / focus, the light or dark
// preference, and moving it by the page's own title bar.
#include <cstdint>

#include "platform/desktop.h"

namespace vexlo::platform {

class GtkMainWindow : public MainWindow {
 public:
  // `window` is the GtkWindow, `view` the web view inside it (both as
  // GtkHost hands them out); they live until the process ends.
  GtkMainWindow(void* window, void* view);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  bool visible() const override;
  bool minimized() const override;
  bool focused() const override;
  void show() override;
  void restore() override;
  void focus(std::uint32_t time) override;
  void hide() override;
  void minimize() override;
  std::expected<void, std::string> set_theme(WindowTheme theme) override;
  std::expected<void, std::string> begin_drag() override;

  struct Press;

 private:
  void* window_;
  void* view_;
  Press* press_;
};

}  // namespace vexlo::platform
