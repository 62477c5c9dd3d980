#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/fs.h"

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

// One Exec argument: in double quotes, with ", `, $ and \ escaped by a
// backslash and % doubled; then the backslashes escaped once more, as the
// value of a string key.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

bool has_control(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::expected<fs::path, std::string> program_path() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return std::unexpected("the program's path cannot be read: " + os_error_text(errno));
  if (static_cast<std::size_t>(n) == buffer.size()) return std::unexpected("the program's path is too long");
  buffer.resize(static_cast<std::size_t>(n));
  return fs::path(buffer);
}

class XdgAutostart : public Autostart {
 public:
  XdgAutostart(fs::path entry_path, std::string name, std::string argument)
      : path_(std::move(entry_path)), name_(std::move(name)), argument_(std::move(argument)) {}

  std::expected<void, std::string> enable() override {
    auto program = program_path();
    if (!program) return std::unexpected(program.error());
    auto text = autostart_entry(name_, *program, argument_);
    if (!text) return std::unexpected(text.error());
    if (auto made = create_private_dirs(path_.parent_path()); !made) {
      return std::unexpected("cannot create " + path_.parent_path().string() + ": " + os_error_text(made.error()));
    }
    const fs::path temp = path_.string() + ".tmp";
    auto written = write_file_synced(temp, *text);
    if (written) written = rename_synced(temp, path_);
    if (!written) {
      std::error_code ignored;
      fs::remove(temp, ignored);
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
  if (!is_valid_utf8(path) || has_control(path)) {
    return std::unexpected("the program's path cannot be written in a desktop entry: " + program.string());
  }
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + exec_argument(path) + " " +
         exec_argument(argument) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::shared_ptr<Autostart> make_xdg_autostart(fs::path entry_path, std::string name, std::string argument) {
  return std::make_shared<XdgAutostart>(std::move(entry_path), std::move(name), std::move(argument));
}

}  // namespace vexlo::platform
