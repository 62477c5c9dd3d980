#pragma once
// The managed objects: created once by set-up, alive until the process ends,
// handed to every command.
#include <functional>
#include <memory>

namespace vexlo {

class Runtime;
class DataFolder;
class AppState;
class ApiState;
class McpManager;
class ShellState;
class UpdateState;
namespace platform {
class ProcessGroups;
class Dialogs;
}

struct Managed {
  std::shared_ptr<Runtime> runtime;
  // The data folder and its documents' locks (the store's).
  std::shared_ptr<DataFolder> data;
  // Every live child process group, killed at exit.
  std::shared_ptr<platform::ProcessGroups> groups;
  // The system's file dialogs (a scripted stand-in in tests and the driver).
  std::shared_ptr<platform::Dialogs> dialogs;

  std::shared_ptr<McpManager> mcp;
  std::shared_ptr<ShellState> st;
  std::shared_ptr<ApiState> api;
  std::shared_ptr<AppState> state;
  std::shared_ptr<UpdateState> update;

  // What the subsystems need from above them, filled by set-up: whether the
  // app is quitting (the shell's flag), and the one way out of the process
  // (exit_app, which never returns).
  std::function<bool()> quitting;
  void (*exit)(Managed* managed, int code) = nullptr;
};

}  // namespace vexlo
