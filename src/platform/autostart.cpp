/*
 * Builds an XDG autostart entry with autostart_entry, then has XdgAutostart put it in place.
 * Enable creates the entry's folder as private, writes the text through a ".tmp" sibling, and asks
 * GLib to load the written file. If GLib cannot load it, the entry is removed again and enable
 * fails with a reason. Disable only unlinks the file, so it can be called any number of times.
 * make_xdg_autostart hands out the single implementation behind the shared Autostart interface.
 */
#include "platform/autostart.h"

#include <gio/gdesktopappinfo.h>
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
  XdgAutostart(fs::path entry_path, fs::path program, std::string name, std::string argument)
      : path_(std::move(entry_path)),
        program_(std::move(program)),
        name_(std::move(name)),
        argument_(std::move(argument)) {}

  std::expected<void, std::string> enable() override {
    auto text = autostart_entry(name_, program_, argument_);
    if (!text) return std::unexpected(text.error());
    // The parent folder is created before writing, since the autostart folder may not exist yet.
    if (auto made = create_private_dirs(path_.parent_path()); !made) {
      return std::unexpected("cannot create " + path_.parent_path().string() + ": " + os_error_text(made.error()));
    }
    if (auto written = replace_file_synced(path_, path_.string() + ".tmp", *text); !written) {
      return std::unexpected("cannot write " + path_.string() + ": " + os_error_text(written.error()));
    }
    // GLib reads the entry from disk, so the check can only run after the write. If the removal
    // fails, its error is returned in place of the reason.
    if (!loads_as_desktop_entry(path_)) {
      if (auto removed = disable(); !removed) return removed;
      std::string reason = "the desktop cannot start " + program_.string() + " from a start-up entry";
      if (program_.string().find('%') != std::string::npos) reason += " (GLib refuses a program path with a %)";
      return std::unexpected(reason);
    }
    return {};
  }

  std::expected<void, std::string> disable() override {
    // A missing file counts as already disabled, which also lets enable's cleanup run on an entry
    // that is gone.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("cannot remove " + path_.string() + ": " + os_error_text(errno));
    }
    return {};
  }

 private:
  // What the desktop's own loader (GLib) makes of the entry: nothing when
  // its Exec line does not lead to a program it can find.
  static bool loads_as_desktop_entry(const fs::path& path) {
    // Only whether GLib returns an object matters, so the reference is released at once.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (info == nullptr) return false;
    g_object_unref(info);
    return true;
  }

  fs::path path_;
  fs::path program_;
  std::string name_;
  std::string argument_;
};

}  // namespace

std::expected<std::string, std::string> autostart_entry(std::string_view name, const fs::path& program,
                                                        std::string_view argument) {
  const std::string& path = program.native();
  // Only the program path is checked here. The argument goes through exec_argument alone.
  if (!exec_argument_allowed(path)) {
    return std::unexpected("the program's path cannot be written in a desktop entry: " + program.string());
  }
  // The Exec line is the escaped program followed by one escaped argument. Terminal=false keeps
  // the program from opening in a terminal.
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + exec_argument(path) + " " +
         exec_argument(argument) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::shared_ptr<Autostart> make_xdg_autostart(fs::path entry_path, fs::path program, std::string name,
                                              std::string argument) {
  return std::make_shared<XdgAutostart>(std::move(entry_path), std::move(program), std::move(name),
                                        std::move(argument));
}

}  // namespace vexlo::platform
