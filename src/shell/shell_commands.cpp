#include "shell/shell_commands.h"

#include <chrono>
#include <thread>

#include "command/managed.h"
#include "platform/host.h"
#include "shell/quit.h"
#include "shell/shell_settings.h"
#include "shell/shell_state.h"
#include "shell/shell_texts.h"
#include "shell/system_commands.h"
#include "shell/tray_menu.h"
#include "shell/window_life.h"
#include "store/data_folder.h"
#include "store/documents.h"

namespace vexlo {

namespace {

// Reads shell.json again first while it could not be read, so that what it
// stores shows as soon as it can be.
CommandResult shell_settings_get(Invocation& in) {
  (void)reread_shell_settings(*in.managed.st);
  return in_given_order(shell_info(*in.managed.st));
}

CommandResult shell_settings_set(Invocation& in) {
  VX_ARG(value, json, "patch");
  auto patch = read_shell_patch(value);
  if (!patch) return std::unexpected(invalid_args("patch", in.command, patch.error()));
  auto info = update_shell_settings(*in.managed.st, *patch);
  if (!info) return std::unexpected(json(std::move(info.error())));
  return in_given_order(*info);
}

// Puts shell.json aside while it cannot be read: the name it now has, or null.
CommandResult shell_settings_set_aside(Invocation& in) {
  return aside_answer(set_shell_settings_aside(*in.managed.st));
}

CommandResult shell_set_lang(Invocation& in) {
  VX_ARG(lang, std::string, "lang");
  const std::string chosen = lang == "tr" ? "tr" : "en";
  relabel_tray_menu(*in.managed.st, chosen);
  in.managed.st->set_language(chosen);
  return json(nullptr);
}

CommandResult shell_notify(Invocation& in) {
  VX_ARG(kind, std::string, "kind");
  ShellState& st = *in.managed.st;
  if (!st.settings().notifications) return false;
  if (kind != "finished" && kind != "approval") return false;
  if (main_in_front(st)) return false;
  if (auto notifier = st.desktop().notifier) {
    notifier->show(std::string(shell_text(st.language(), kind)), std::nullopt);
  }
  return true;
}

CommandResult shell_quit(Invocation& in) {
  // A quit the page begins itself has no grace period's thread: its wait
  // for the restores counts the program's running time instead.
  const bool page_began = !in.managed.st->quitting.exchange(true);
  in.managed.st->stop_taking_launches();
  in.managed.st->mark_quit_began();
  // After this call's reply, and after the restores under way (they took
  // their chats from the page before it quit), within the quit's bound.
  Managed* managed = &in.managed;
  in.host.run_on_main([managed, page_began] {
    std::thread([managed, page_began] {
      const bool restored =
          managed->data == nullptr ||
          wait_until_quit_deadline(*managed->st, page_began, [managed](std::chrono::steady_clock::time_point until) {
            return managed->data->wait_for_restores(until);
          });
      note_quit_end(restored ? "the page finished" : "its bound");
      if (managed->exit != nullptr) managed->exit(managed, 0);
    }).detach();
  });
  return json(nullptr);
}

}  // namespace

std::vector<CommandSpec> shell_commands() {
  std::vector<CommandSpec> commands = {
      {"shell_settings_get", CommandKind::sync, shell_settings_get},
      {"shell_settings_set", CommandKind::sync, shell_settings_set},
      {"shell_settings_set_aside", CommandKind::sync, shell_settings_set_aside},
      {"shell_set_lang", CommandKind::sync, shell_set_lang},
      {"shell_notify", CommandKind::sync, shell_notify},
      {"shell_quit", CommandKind::sync, shell_quit},
  };
  for (const auto& spec : system_commands()) commands.push_back(spec);
  return commands;
}

}  // namespace vexlo
