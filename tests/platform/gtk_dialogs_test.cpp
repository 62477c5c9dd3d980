// The real GTK file chooser, driven the way a user would answer it, on an X
// display (Xvfb when none is set).
#include "platform/gtk_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Bounds every pump_until, so a chooser that never shows or never answers fails the test instead
// of hanging it.
constexpr auto wait_limit = std::chrono::seconds(60);

// Runs the main loop until `done` holds; false after the wait limit.
bool pump_until(const std::function<bool()>& done) {
  // The test thread is the one running the default main context, so the dialogs that worker
  // threads ask for are shown and answered only while this loop turns.
  const auto until = std::chrono::steady_clock::now() + wait_limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Non-blocking, so done and the deadline are checked again even when no event is pending; the
    // short sleep keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Walks every toplevel and returns the last visible one of the type; a toplevel that is hidden but
// not yet destroyed does not count.
GtkWidget* find_visible(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    auto* widget = static_cast<GtkWidget*>(it->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) found = widget;
  }
  // Frees only the list; the windows in it are not owned by the caller.
  g_list_free(windows);
  return found;
}

GtkWidget* chooser_dialog() { return find_visible(GTK_TYPE_FILE_CHOOSER_DIALOG); }
GtkWidget* message_dialog() { return find_visible(GTK_TYPE_MESSAGE_DIALOG); }

// A dialog request made from a worker thread, as the commands make it.
class Asked {
 public:
  // The thread starts here and blocks inside request until the dialog ends; answer_ is written
  // before done_ is set, so once done() is true answer() may be read.
  explicit Asked(std::function<DialogAnswer()> request)
      : thread_([this, request = std::move(request)] {
          answer_ = request();
          done_ = true;
        }) {}
  // A test that stopped early closes what is still open, so the request ends.
  ~Asked() {
    // The request can only end while the main loop runs, so the loop is pumped and any chooser
    // still open is destroyed before the thread is joined.
    pump_until([this] {
      if (GtkWidget* open = chooser_dialog(); open != nullptr && !done_) gtk_widget_destroy(open);
      return done_.load();
    });
    thread_.join();
  }
  bool done() const { return done_; }
  // Valid only after done() has returned true.
  const DialogAnswer& answer() const { return *answer_; }

 private:
  std::optional<DialogAnswer> answer_;
  std::atomic<bool> done_{false};
  // Declared after answer_ and done_ so both exist before the thread that writes them starts.
  std::thread thread_;
};

// Answers the overwrite question with `response` whenever it shows.
struct ConfirmAnswer {
  gint response;
  // How many times a confirmation was found and answered.
  int asked = 0;
};

// A timeout callback: on each tick it answers any visible message dialog, which here is the
// overwrite question, and keeps running until the caller removes it.
gboolean answer_confirmation(gpointer p) {
  auto* confirm = static_cast<ConfirmAnswer*>(p);
  if (GtkWidget* dialog = message_dialog()) {
    ++confirm->asked;
    gtk_dialog_response(GTK_DIALOG(dialog), confirm->response);
  }
  return G_SOURCE_CONTINUE;
}

// Chooses `path` in the open chooser and waits until the chooser shows it.
void choose(GtkWidget* dialog, const fs::path& path) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The folder change takes effect only through the main loop, so the name or selection is set
  // only once the chooser reports that folder.
  gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  ASSERT_TRUE(pump_until([&] {
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    const bool there = folder != nullptr && fs::path(folder) == path.parent_path();
    g_free(folder);
    return there;
  }));
  // A save chooser takes the file name in its name entry; open and folder choosers select the path
  // instead.
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

// One display and one GTK for the whole program, kept away from the user's
// session: no session bus, no accessibility bus, settings in memory, and
// home folders (recent files) in a temporary folder.
struct GtkEnvironment {
  GtkEnvironment() {
    // Points the XDG data, config and cache homes under the temporary home, so recent-file lists
    // and settings land there.
    for (const char* name : {"DATA", "CONFIG", "CACHE"}) {
      const std::string var = std::string("XDG_") + name + "_HOME";
      env.push_back(std::make_unique<test::ScopedEnv>(var.c_str(), (home / name).string()));
    }
    env.push_back(std::make_unique<test::ScopedEnv>("HOME", home.path().string()));
    env.push_back(std::make_unique<test::ScopedEnv>("NO_AT_BRIDGE", "1"));
    env.push_back(std::make_unique<test::ScopedEnv>("GIO_USE_VFS", "local"));
    env.push_back(std::make_unique<test::ScopedEnv>("GSETTINGS_BACKEND", "memory"));
    env.push_back(std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "disabled:"));
    // Without a display GTK is left uninitialised, and each test is skipped in SetUp with this
    // problem.
    if (!display.ok()) {
      problem = "no X display: " + display.problem();
      return;
    }
    // Keeps GTK from setting the process locale from the environment during init.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) problem = "GTK cannot open the display";
  }

  TempDir home;
  std::vector<std::unique_ptr<test::ScopedEnv>> env;
  test::VirtualDisplay display;
  std::string problem;
};

const GtkEnvironment& gtk_environment() {
  // Built once on first use and shared by all tests, so GTK and the display are set up once for
  // the whole process.
  static GtkEnvironment environment;
  return environment;
}

class GtkChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_environment().problem.empty()) GTEST_SKIP() << gtk_environment().problem;
  }

  GtkDialogs dialogs_;
  // Title, accept label and cancel label, in that order.
  const DialogTexts texts_{"Vexlo", "Save", "Cancel"};
  TempDir dir_;
};

TEST_F(GtkChooser, SaveSuggestsTheNameWithOneFilterAndAsksBeforeReplacing) {
  // A new file: the suggested name is offered with the one filter.
  {
    // The request runs on a worker thread, as the commands make it, while this thread pumps the
    // loop until the chooser shows.
    Asked asked([&] { return dialogs_.save_file("chat.md", {"md", {"md"}}, texts_); });
    ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
    GtkWidget* dialog = chooser_dialog();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "chat.md");
    g_free(name);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // Exactly one filter, carrying the name it was given.
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(static_cast<GtkFileFilter*>(filters->data)), "md");
    g_slist_free(filters);

    choose(dialog, dir_ / "chat.md");
    // Acts as the user pressing the accept button.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return asked.done(); }));
    ASSERT_TRUE(asked.answer().has_value());
    EXPECT_EQ(*asked.answer(), dir_ / "chat.md");
    // The first chooser must be gone before the next block, or chooser_dialog() there could find
    // it instead of the new one.
    ASSERT_TRUE(pump_until([] { return chooser_dialog() == nullptr; }));
  }

  // An existing file: the user is asked; declining keeps the chooser open,
  // replacing answers the path.
  write_file(dir_ / "old.md", "old");
  Asked asked([&] { return dialogs_.save_file("old.md", {"md", {"md"}}, texts_); });
  ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
  GtkWidget* dialog = chooser_dialog();
  choose(dialog, dir_ / "old.md");

  ConfirmAnswer decline{GTK_RESPONSE_CANCEL};
  // Installed before accepting because the overwrite question shows while the accept is being
  // handled; it is polled every 20 ms.
  const guint decliner = g_timeout_add(20, &answer_confirmation, &decline);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return decline.asked > 0; }));
  g_source_remove(decliner);
  // Extra loop turns give a late answer time to arrive; the request must still be waiting and the
  // same chooser still shown.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(asked.done());
  EXPECT_EQ(chooser_dialog(), dialog);

  ConfirmAnswer replace{GTK_RESPONSE_ACCEPT};
  const guint replacer = g_timeout_add(20, &answer_confirmation, &replace);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return asked.done(); }));
  g_source_remove(replacer);
  // The question is asked once for the second accept.
  EXPECT_EQ(replace.asked, 1);
  ASSERT_TRUE(asked.answer().has_value());
  EXPECT_EQ(*asked.answer(), dir_ / "old.md");
}

TEST_F(GtkChooser, OpenAnswersTheChosenFileOrNothingOnCancel) {
  write_file(dir_ / "backup.json", "{}");
  {
    Asked asked([&] { return dialogs_.open_file({"JSON", {"json"}}, texts_); });
    ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
    GtkWidget* dialog = chooser_dialog();
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(static_cast<GtkFileFilter*>(filters->data)), "JSON");
    g_slist_free(filters);
    choose(dialog, dir_ / "backup.json");
    // The selection is reported only after the main loop has run, so the chooser is accepted only
    // once it names the file.
    ASSERT_TRUE(pump_until([&] {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      const bool selected = name != nullptr && fs::path(name) == dir_ / "backup.json";
      g_free(name);
      return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return asked.done(); }));
    ASSERT_TRUE(asked.answer().has_value());
    EXPECT_EQ(*asked.answer(), dir_ / "backup.json");
  }
  {
    Asked asked([&] { return dialogs_.open_file({"JSON", {"json"}}, texts_); });
    ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
    gtk_dialog_response(GTK_DIALOG(chooser_dialog()), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return asked.done(); }));
    ASSERT_TRUE(asked.answer().has_value());
    // A cancel is a value holding no path, not the error a destroyed dialog gives.
    EXPECT_FALSE(asked.answer()->has_value());
  }
}

// The label of the dialog's button for `response`.
std::string button_label(GtkWidget* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  // Empty when the dialog has no button for that response.
  return button == nullptr ? "" : gtk_button_get_label(GTK_BUTTON(button));
}

TEST_F(GtkChooser, ShowsTheTitleAndButtonsItIsGivenWithUnderscoresAsLetters) {
  Asked asked([&] { return dialogs_.open_file({"JSON", {"json"}}, {"Yedeği geri yükle", "A_ç", "Vazgeç"}); });
  ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
  GtkWidget* dialog = chooser_dialog();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Yedeği geri yükle");
  // The underscore given is doubled, so it shows as a letter instead of marking a mnemonic, while
  // use_underline stays on.
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "A__ç");
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "Vazgeç");
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(accept)));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return asked.done(); }));
}

TEST_F(GtkChooser, ADialogThatGoesAwayUnansweredSaysSo) {
  Asked asked([&] { return dialogs_.pick_folder(texts_); });
  ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser_dialog())), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // Destroying the chooser without any response makes the answer the closed-dialog error.
  gtk_widget_destroy(chooser_dialog());
  ASSERT_TRUE(pump_until([&] { return asked.done(); }));
  ASSERT_FALSE(asked.answer().has_value());
  EXPECT_EQ(asked.answer().error(), "Dialog kapandı.");
}

// The page that asked went (its process ended): close_all ends the dialog
// it shows and one it asked for that was not shown yet; each answers as a
// dialog that went away unanswered, and a later request shows as usual.
TEST_F(GtkChooser, ClosingAllEndsTheShownAndTheWaitingDialogs) {
  Asked shown([&] { return dialogs_.save_file("chats.json", {"JSON", {"json"}}, texts_); });
  ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
  // The second request is made while the first chooser is shown; the sleep lets it be queued
  // before close_all runs.
  Asked waiting([&] { return dialogs_.open_file({"JSON", {"json"}}, texts_); });
  // Asked (queued behind the shown one's loop turn), not shown yet: closed with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dialogs_.close_all();
  ASSERT_TRUE(pump_until([&] { return shown.done() && waiting.done(); }));
  for (const Asked* asked : {&shown, &waiting}) {
    ASSERT_FALSE(asked->answer().has_value());
    EXPECT_EQ(asked->answer().error(), "Dialog kapandı.");
  }
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  // After more loop turns no chooser is shown, so the waiting request was ended without ever
  // showing.
  EXPECT_EQ(chooser_dialog(), nullptr);

  // A request after close_all shows and ends as usual.
  Asked later([&] { return dialogs_.pick_folder(texts_); });
  ASSERT_TRUE(pump_until([] { return chooser_dialog() != nullptr; }));
  gtk_widget_destroy(chooser_dialog());
  ASSERT_TRUE(pump_until([&] { return later.done(); }));
}

struct FolderPick {
  // The folder to pick; chosen is set once it has been given to the chooser, and ticks counts the
  // polls spent waiting for the chooser to report it.
  fs::path folder;
  bool chosen = false;
  int ticks = 0;
};

// Runs as a timeout on the same loop that pick_folder turns: the first tick sets the folder, later
// ticks wait until the chooser reports it, then accept and remove this source.
gboolean pick_when_shown(gpointer p) {
  auto* pick = static_cast<FolderPick*>(p);
  GtkWidget* dialog = chooser_dialog();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  if (!pick->chosen) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), pick->folder.c_str());
    pick->chosen = true;
    return G_SOURCE_CONTINUE;
  }
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  const bool ready = name != nullptr && fs::path(name) == pick->folder;
  g_free(name);
  if (!ready) {
    // Never hang the test: a chooser that does not get there is closed.
    if (++pick->ticks > 3000) gtk_widget_destroy(dialog);
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

TEST_F(GtkChooser, AskedOnTheMainLoopItselfTheLoopRunsUntilTheAnswer) {
  fs::create_directory(dir_ / "project");
  FolderPick pick{dir_ / "project"};
  const guint picker = g_timeout_add(20, &pick_when_shown, &pick);
  // Called on the loop's own thread, so pick_folder has to run the loop itself for the picker
  // timeout to fire at all.
  const DialogAnswer answer = dialogs_.pick_folder(texts_);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, dir_ / "project");
  // The source removes itself after accepting, so it is removed here only if it is still
  // registered; removing an id that is gone draws a GLib warning.
  if (pick.chosen && g_main_context_find_source_by_id(nullptr, picker) != nullptr) g_source_remove(picker);
}

}  // namespace
}  // namespace vexlo::platform
