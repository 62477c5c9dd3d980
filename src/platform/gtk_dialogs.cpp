#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vexlo::platform {
namespace fs = std::filesystem;

namespace {

// The one answer of a request, handed from the main loop to the waiting caller.
class Pending {
 public:
  void finish(DialogAnswer answer) {
    std::lock_guard guard(mutex_);
    if (answer_) return;  // each request answers once
    answer_ = std::move(answer);
    done_.notify_all();
  }
  bool done() {
    std::lock_guard guard(mutex_);
    return answer_.has_value();
  }
  DialogAnswer wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<DialogAnswer> answer_;
};

enum class Kind { save, open, folder };

struct Request {
  Kind kind;
  std::string suggested_name;
  FileFilter filter;
  DialogTexts texts;
  std::shared_ptr<Pending> pending;
};

// Owned by the dialog: freed when the dialog is finalized. A dialog that
// goes away without a response answers "Dialog kapandı.".
struct DialogData {
  std::shared_ptr<Pending> pending;
  ~DialogData() { pending->finish(ScriptedDialogs::drop()); }
};

constexpr const char* data_key = "vexlo-dialog";

void on_response(GtkDialog* dialog, gint response, gpointer /*unused*/) {
  auto* data = static_cast<DialogData*>(g_object_get_data(G_OBJECT(dialog), data_key));
  if (data == nullptr) return;
  std::optional<fs::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null for a choice that is no local file.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr) {
      chosen = fs::path(name);
      g_free(name);
    }
  }
  data->pending->finish(std::move(chosen));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Closed without a response (destroyed by the program, for example).
void on_destroy(GtkWidget* widget, gpointer /*unused*/) {
  auto* data = static_cast<DialogData*>(g_object_get_data(G_OBJECT(widget), data_key));
  if (data != nullptr) data->pending->finish(ScriptedDialogs::drop());
}

// A button's label as given: an underscore is a letter, not a mnemonic.
std::string plain_label(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

void show_dialog(const Request& request, GtkWindow* parent) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.kind == Kind::save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else if (request.kind == Kind::folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  const std::string cancel = plain_label(request.texts.cancel);
  const std::string accept = plain_label(request.texts.accept);
  GtkWidget* widget = gtk_file_chooser_dialog_new(request.texts.title.c_str(), parent, action, cancel.c_str(),
                                                  GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (request.kind == Kind::save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (request.kind != Kind::folder) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter.name.c_str());
    for (const std::string& ext : request.filter.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  g_object_set_data_full(G_OBJECT(widget), data_key, new DialogData{request.pending},
                         [](gpointer p) { delete static_cast<DialogData*>(p); });
  g_signal_connect(widget, "response", reinterpret_cast<GCallback>(&on_response), nullptr);
  g_signal_connect(widget, "destroy", reinterpret_cast<GCallback>(&on_destroy), nullptr);
  gtk_widget_show(widget);
}

// A request queued for the main loop; freed with its idle source. A request
// dropped before its dialog was shown answers "Dialog kapandı.".
struct Queued {
  Request request;
  std::function<void*()> parent_window;
  bool shown = false;
  ~Queued() {
    if (!shown) request.pending->finish(ScriptedDialogs::drop());
  }
};

gboolean show_queued(gpointer p) {
  auto* queued = static_cast<Queued*>(p);
  GtkWindow* parent = queued->parent_window ? static_cast<GtkWindow*>(queued->parent_window()) : nullptr;
  show_dialog(queued->request, parent);
  queued->shown = true;
  return G_SOURCE_REMOVE;
}

DialogAnswer ask(Request request, const std::function<void*()>& parent_window, std::thread::id gtk_thread) {
  auto pending = std::make_shared<Pending>();
  request.pending = pending;
  auto* queued = new Queued{std::move(request), parent_window};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &show_queued, queued, [](gpointer p) { delete static_cast<Queued*>(p); });
  if (std::this_thread::get_id() == gtk_thread) {
    while (!pending->done()) g_main_context_iteration(nullptr, TRUE);
  }
  return pending->wait();
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<void*()> parent_window)
    : parent_window_(std::move(parent_window)), gtk_thread_(std::this_thread::get_id()) {}

DialogAnswer GtkDialogs::save_file(const std::string& suggested_name, const FileFilter& filter,
                                   const DialogTexts& texts) {
  return ask({Kind::save, suggested_name, filter, texts, nullptr}, parent_window_, gtk_thread_);
}

DialogAnswer GtkDialogs::open_file(const FileFilter& filter, const DialogTexts& texts) {
  return ask({Kind::open, "", filter, texts, nullptr}, parent_window_, gtk_thread_);
}

DialogAnswer GtkDialogs::pick_folder(const DialogTexts& texts) {
  return ask({Kind::folder, "", {}, texts, nullptr}, parent_window_, gtk_thread_);
}

}  // namespace vexlo::platform
