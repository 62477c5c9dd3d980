#pragma once
// The system's file dialogs: a save dialog, an open dialog for one file and a
// folder picker. Each request answers exactly once: the chosen path, nothing
// when the user cancels, or the error "Dialog kapandı." when the dialog ends
// without answering at all.
//
// The calls block until the answer arrives. They are made from worker threads
// (command tasks, the blocking pool); a GTK implementation shows the dialog on
// the event-loop thread and hands the answer back.
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vexlo::platform {

inline constexpr std::string_view dialog_closed_message = "Dialog kapandı.";

// One filter: the name shown and the extensions it holds, without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What a dialog says, in the user's language: its title and the labels of
// its two buttons, shown as they are (no mnemonics).
struct DialogTexts {
  std::string title;
  std::string accept;
  std::string cancel;
};

// The chosen path, or nullopt for a cancel; the error is "Dialog kapandı.".
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A save dialog suggesting `suggested_name`, offering one filter. Asks the
  // user before an existing file is replaced.
  virtual DialogAnswer save_file(const std::string& suggested_name, const FileFilter& filter,
                                 const DialogTexts& texts) = 0;

  // An open dialog for one existing file, offering one filter.
  virtual DialogAnswer open_file(const FileFilter& filter, const DialogTexts& texts) = 0;

  // A folder picker: no starting folder, no filters.
  virtual DialogAnswer pick_folder(const DialogTexts& texts) = 0;

  // Ends every dialog shown or about to be (the page that asked is gone):
  // each answers "Dialog kapandı.". Stand-ins show none.
  virtual void close_all() {}
};

// What a scripted dialog was asked.
struct DialogRequest {
  std::string kind;  // "save", "open" or "folder"
  std::string suggested_name;
  FileFilter filter;
  DialogTexts texts;
};

json to_json(const DialogRequest& request);

// What the stand-ins below share: every dialog becomes one request, which
// `next` answers.
class RequestDialogs : public Dialogs {
 public:
  DialogAnswer save_file(const std::string& suggested_name, const FileFilter& filter, const DialogTexts& texts) final;
  DialogAnswer open_file(const FileFilter& filter, const DialogTexts& texts) final;
  DialogAnswer pick_folder(const DialogTexts& texts) final;

 protected:
  virtual DialogAnswer next(DialogRequest request) = 0;
};

// A stand-in for tests: answers from a queue and records every request.
// An empty queue answers as a dialog that ends without an answer
// ("Dialog kapandı."), so a request nobody prepared for fails clearly and
// writes or reads nothing.
class ScriptedDialogs : public RequestDialogs {
 public:
  // One scripted answer.
  static DialogAnswer choose(std::filesystem::path path) { return std::optional(std::move(path)); }
  static DialogAnswer cancel() { return std::optional<std::filesystem::path>(); }
  static DialogAnswer drop() { return std::unexpected(std::string(dialog_closed_message)); }

  void push(DialogAnswer answer);
  std::vector<DialogRequest> requests() const;

 private:
  DialogAnswer next(DialogRequest request) override;

  mutable std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
  std::vector<DialogRequest> requests_;
};

// The dialogs of vexlo-driver and of a set-up without a window.
//
// VEXLO_DIALOG_SCRIPT names a JSON file holding an array of answers, taken
// one per request from the front (the file is rewritten without the answer
// it gave, so a test may append answers while the driver runs):
//   "/some/path"        the user chose this path
//   null                the user cancelled
//   {"dropped": true}   the dialog ended without an answer ("Dialog kapandı.")
// A missing, empty or unreadable script answers "Dialog kapandı.".
// VEXLO_DIALOG_LOG, when set, names a file to which every request is
// appended as one JSON line {"kind", "suggestedName", "filter", "title",
// "accept", "cancel"}.
// Without VEXLO_DIALOG_SCRIPT no dialog is available and every request
// answers "Dialog kapandı.".
class FileScriptedDialogs : public RequestDialogs {
 public:
  FileScriptedDialogs(std::optional<std::filesystem::path> script, std::optional<std::filesystem::path> log);

  // Reads VEXLO_DIALOG_SCRIPT and VEXLO_DIALOG_LOG.
  static std::shared_ptr<FileScriptedDialogs> from_environment();

 private:
  DialogAnswer next(DialogRequest request) override;

  std::mutex mutex_;
  std::optional<std::filesystem::path> script_;
  std::optional<std::filesystem::path> log_;
};

}  // namespace vexlo::platform
