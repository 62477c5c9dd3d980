#include "platform/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <thread>

namespace vexlo::platform {

namespace {

// The notifier's thread runs a main loop of its own context: calls are
// queued onto it, and the signals of libnotify's connection are delivered
// there rather than on the program's event loop.
class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name)
      : app_name_(std::move(app_name)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      if (notify_is_initted()) notify_uninit();
      g_main_context_pop_thread_default(context_);
    });
  }

  ~LibnotifyNotifier() override {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void show(const std::string& title, const std::optional<std::string>& body) override {
    run([this, title, body] {
      if (!notify_is_initted() && !notify_init(app_name_.c_str())) return;
      NotifyNotification* n = notify_notification_new(title.c_str(), body ? body->c_str() : nullptr, nullptr);
      (void)notify_notification_show(n, nullptr);  // a notification that cannot be shown is lost
      g_object_unref(n);
    });
  }

 private:
  void run(std::function<void()> task) {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  std::string app_name_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name) {
  return std::make_shared<LibnotifyNotifier>(std::move(app_name));
}

}  // namespace vexlo::platform
