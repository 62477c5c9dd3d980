#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace vexlo::platform {
namespace fs = std::filesystem;

struct GtkDialogs::Shown {
  std::set<GtkWidget*> dialogs;  // main loop only
  // Raised by close_all; a request made before it is never shown.
  std::atomic<std::uint64_t> closings{0};
};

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

GtkWidget* show_dialog(const Request& request, GtkWindow* parent) {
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
  return widget;
}

// A request queued for the main loop; freed with its idle source. A request
// dropped before its dialog was shown answers "Dialog kapandı.".
struct Queued {
  Request request;
  std::function<void*()> parent_window;
  std::shared_ptr<GtkDialogs::Shown> registry;
  std::uint64_t closings = 0;
  bool shown = false;
  ~Queued() {
    if (!shown) request.pending->finish(ScriptedDialogs::drop());
  }
};

gboolean show_queued(gpointer p) {
  auto* queued = static_cast<Queued*>(p);
  if (queued->closings != queued->registry->closings) return G_SOURCE_REMOVE;  // answered as dropped
  GtkWindow* parent = queued->parent_window ? static_cast<GtkWindow*>(queued->parent_window()) : nullptr;
  GtkWidget* widget = show_dialog(queued->request, parent);
  queued->shown = true;
  queued->registry->dialogs.insert(widget);
  g_signal_connect_data(
      widget, "destroy", reinterpret_cast<GCallback>(+[](GtkWidget* gone, gpointer data) {
        static_cast<std::shared_ptr<GtkDialogs::Shown>*>(data)->get()->dialogs.erase(gone);
      }),
      new std::shared_ptr<GtkDialogs::Shown>(queued->registry),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<GtkDialogs::Shown>*>(data); }, GConnectFlags{});
  return G_SOURCE_REMOVE;
}

DialogAnswer ask(Request request, const std::function<void*()>& parent_window, std::thread::id gtk_thread,
                 const std::shared_ptr<GtkDialogs::Shown>& registry) {
  auto pending = std::make_shared<Pending>();
  request.pending = pending;
  // A request made before a close_all is never shown.
  auto* queued = new Queued{std::move(request), parent_window, registry, registry->closings.load()};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &show_queued, queued, [](gpointer p) { delete static_cast<Queued*>(p); });
  if (std::this_thread::get_id() == gtk_thread) {
    while (!pending->done()) g_main_context_iteration(nullptr, TRUE);
  }
  return pending->wait();
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<void*()> parent_window)
    : parent_window_(std::move(parent_window)),
      gtk_thread_(std::this_thread::get_id()),
      shown_(std::make_shared<Shown>()) {}

void GtkDialogs::close_all() {
  shown_->closings.fetch_add(1);
  g_main_context_invoke(
      nullptr,
      [](gpointer data) {
        auto* shown = static_cast<Shown*>(data);
        // Destroyed without a response: each answers "Dialog kapandı.".
        const std::set<GtkWidget*> open = shown->dialogs;
        for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
        return G_SOURCE_REMOVE;
      },
      shown_.get());
}

DialogAnswer GtkDialogs::save_file(const std::string& suggested_name, const FileFilter& filter,
                                   const DialogTexts& texts) {
  return ask({Kind::save, suggested_name, filter, texts, nullptr}, parent_window_, gtk_thread_, shown_);
}

DialogAnswer GtkDialogs::open_file(const FileFilter& filter, const DialogTexts& texts) {
  return ask({Kind::open, "", filter, texts, nullptr}, parent_window_, gtk_thread_, shown_);
}

DialogAnswer GtkDialogs::pick_folder(const DialogTexts& texts) {
  return ask({Kind::folder, "", {}, texts, nullptr}, parent_window_, gtk_thread_, shown_);
}

}  // namespace vexlo::platform
