#pragma once
// The GTK file chooser behind the dialog interface: the app's dialogs.
//
// Created on the GTK thread. A request may come from any thread: the dialog
// is built and shown on the GTK main loop (the default main context) and the
// caller waits for the user's answer; asked on the GTK thread itself, it
// runs the loop until the answer arrives. A dialog that goes away without a response answers
// "Dialog kapandı.". The main loop must be running for an answer to arrive.
//
// The dialog's title and its two buttons say what the caller gives, in the
// user's language; the chooser's own texts (its places, columns and the
// question before a file is replaced) are GTK's, in the language of the
// process's locale, which the app leaves at "C": English.
#include <functional>
#include <memory>
#include <thread>

#include "platform/dialogs.h"

namespace vexlo::platform {

class GtkDialogs : public Dialogs {
 public:
  // `parent_window` answers the GtkWindow* the dialogs belong to (or
  // nullptr); it is called on the main loop.
  explicit GtkDialogs(std::function<void*()> parent_window = {});

  DialogAnswer save_file(const std::string& suggested_name, const FileFilter& filter,
                         const DialogTexts& texts) override;
  DialogAnswer open_file(const FileFilter& filter, const DialogTexts& texts) override;
  DialogAnswer pick_folder(const DialogTexts& texts) override;
  void close_all() override;

  // The dialogs shown (main loop only), and the count of close_all calls
  // that keeps a request made before one from being shown.
  struct Shown;

 private:
  std::function<void*()> parent_window_;
  std::thread::id gtk_thread_;
  std::shared_ptr<Shown> shown_;
};

}  // namespace vexlo::platform
