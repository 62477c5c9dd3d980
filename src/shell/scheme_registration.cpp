/*
 * Registers the program as the desktop's handler of its link scheme. register_link_scheme finds
 * the data folder and the started program's path, builds the hidden entry's text with
 * link_handler_entry, and writes it with write_if_changed only when the content differs. It then
 * asks the platform to make that desktop id the default handler of x-scheme-handler/<scheme>. The
 * first step that fails stops the chain, and its message becomes the answer.
 */
#include "shell/scheme_registration.h"

#include <system_error>

#include "base/os_error.h"
#include "config/app_config.h"
#include "platform/desktop_entry.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/scheme_handler.h"
#include "shell/launcher.h"

namespace vexlo {
namespace fs = std::filesystem;

namespace {
std::string content_type() { return "x-scheme-handler/" + std::string(config::deep_link_scheme); }
}  // namespace

std::expected<std::string, std::string> link_handler_entry(const fs::path& program) {
  const std::string& path = program.native();
  if (!platform::exec_argument_allowed(path)) {
    return std::unexpected("the program's path cannot be written in a desktop entry: " + program.string());
  }
  // Exec holds the path as platform::exec_argument writes it, followed by %u, the desktop entry
  // field code that stands for one link. MimeType lists the one content type, closed by the list
  // separator ';'.
  return "[Desktop Entry]\nType=Application\nName=" + std::string(config::product_name) +
         "\nExec=" + platform::exec_argument(path) + " %u\nMimeType=" + content_type() +
         ";\nNoDisplay=true\nTerminal=false\n";
}

std::expected<bool, std::string> write_if_changed(const fs::path& path, std::string_view text) {
  // A file that cannot be read counts as different and is written again. Equal content writes
  // nothing and answers false.
  if (auto current = platform::read_whole_file(path); current && *current == text) return false;
  if (auto made = platform::create_private_dirs(path.parent_path()); !made) {
    return std::unexpected("cannot create " + path.parent_path().string() + ": " + os_error_text(made.error()));
  }
  if (auto written = platform::replace_file_synced(path, path.string() + ".tmp", text); !written) {
    return std::unexpected("cannot write " + path.string() + ": " + os_error_text(written.error()));
  }
  return true;
}

std::expected<void, std::string> register_link_scheme() {
  auto data = platform::user_data_dir();
  if (!data) return std::unexpected("no data folder for desktop entries");
  auto program = started_program_path();
  if (!program) return std::unexpected(program.error());
  auto text = link_handler_entry(*program);
  if (!text) return std::unexpected(text.error());
  // The identifier ends in ".desktop", so it is the entry's desktop id.
  const std::string desktop_id(config::identifier);
  if (auto written = write_if_changed(*data / "applications" / desktop_id, *text); !written) {
    return std::unexpected(written.error());
  }
  return platform::make_default_handler(desktop_id, content_type());
}

}  // namespace vexlo
