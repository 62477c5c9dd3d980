#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "platform/desktop_entry.h"
#include "platform/fs.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

class XdgAutostart : public Autostart {
 public:
  XdgAutostart(fs::path entry_path, std::string name, std::string argument)
      : path_(std::move(entry_path)), name_(std::move(name)), argument_(std::move(argument)) {}

  std::expected<void, std::string> enable() override {
    auto program = current_program_path();
    if (!program) return std::unexpected(program.error());
    auto text = autostart_entry(name_, *program, argument_);
    if (!text) return std::unexpected(text.error());
    if (auto made = create_private_dirs(path_.parent_path()); !made) {
      return std::unexpected("cannot create " + path_.parent_path().string() + ": " + os_error_text(made.error()));
    }
    if (auto written = replace_file_synced(path_, path_.string() + ".tmp", *text); !written) {
      return std::unexpected("cannot write " + path_.string() + ": " + os_error_text(written.error()));
    }
    return {};
  }

  std::expected<void, std::string> disable() override {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("cannot remove " + path_.string() + ": " + os_error_text(errno));
    }
    return {};
  }

 private:
  fs::path path_;
  std::string name_;
  std::string argument_;
};

}  // namespace

std::expected<std::string, std::string> autostart_entry(std::string_view name, const fs::path& program,
                                                        std::string_view argument) {
  const std::string& path = program.native();
  if (!exec_argument_allowed(path)) {
    return std::unexpected("the program's path cannot be written in a desktop entry: " + program.string());
  }
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + exec_argument(path) + " " +
         exec_argument(argument) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::shared_ptr<Autostart> make_xdg_autostart(fs::path entry_path, std::string name, std::string argument) {
  return std::make_shared<XdgAutostart>(std::move(entry_path), std::move(name), std::move(argument));
}

}  // namespace vexlo::platform
