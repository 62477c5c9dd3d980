#include "app/run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/assets.h"
#include "app/exit.h"
#include "app/page_work.h"
#include "app/setup.h"
#include "app/wire.h"
#include "config/app_config.h"
#include "platform/gtk_dialogs.h"
#include "platform/known_folders.h"
#include "platform/linux/gtk_host.h"
#include "platform/linux/gtk_main_window.h"
#include "platform/linux/session_manager_client.h"
#include "platform/process.h"
#include "shell/launcher.h"
#include "shell/quit.h"
#include "shell/scheme_registration.h"
#include "shell/shell_state.h"
#include "shell/shell_texts.h"
#include "shell/single_launch.h"
#include "shell/tray_menu.h"
#include "shell/window_life.h"
#include "shell/window_state.h"
#include "store/data_folder.h"
#include "store/json_file.h"
#include "update/update_state.h"

namespace vexlo {

namespace {

// The stack of the thread that builds the application context.
constexpr std::size_t context_stack_bytes = 8'388'608;
// The reveal fallback for a page that never shows the window itself.
constexpr std::chrono::seconds reveal_fallback_delay{5};

// What the program is built with: the configuration (compiled in) and the
// page's files, checked once before anything else starts.
struct AppContext {
  const AssetSet* assets = nullptr;
};

std::expected<AppContext, std::string> build_context() {
  const AssetSet& assets = embedded_assets();
  const AssetEntry* index = assets.find("/index.html");
  if (index == nullptr) return std::unexpected("the embedded page has no /index.html");
  if (auto bytes = asset_bytes(*index); !bytes) return std::unexpected(bytes.error());
  return AppContext{&assets};
}

// Reached from the signal thread; lives until the process ends.
std::atomic<Managed*> exiting_managed{nullptr};

// A termination signal lets the page save first, as the tray's Quit does;
// before the window exists there is no page to wait for. A library's fatal
// error (the web view's, when a page process it starts dies at once) leaves
// the event loop stopped for good: the program ends in order at once, as a
// quit with no page left to wait for (the stopped thread may hold what that
// end needs: the process ends after platform::trap_exit_bound in any case).
void on_signal(int signal, void* /*context*/) {
  Managed* m = exiting_managed.load();
  if (signal == platform::trap_signal) {
    std::fprintf(stderr, "Vexlo: the web view stopped on an error of its own; Vexlo ends\n");
    exit_app(m, 0);
  }
  if (m == nullptr || !m->st || !m->st->window().exit) exit_app(m, 0);
  quit_on_signal(*m->st);
}

// A start-up failure that ends the program: on standard error, and in a
// dialog when there is a display (started from a desktop's menu, nothing
// else would show it).
[[noreturn]] void fail(const std::string& message, int code) { fail_launch(message, code); }

platform::PageResponse to_page(AssetResponse r) {
  return platform::PageResponse{std::move(r.content_type), std::move(r.body), std::move(r.headers)};
}

}  // namespace

void run(const std::vector<std::string>& args, const RunOptions& run_options) {
  platform::ignore_write_signals();
  platform::handle_termination_signals(on_signal, nullptr);

  std::optional<std::expected<AppContext, std::string>> built;
  if (!platform::run_with_stack(context_stack_bytes, [&] { built = build_context(); })) {
    fail("Vexlo: the start-up thread cannot be created", 101);
  }
  if (!built || !*built) fail("Vexlo: " + (built ? built->error() : std::string("no context")), 101);
  const AppContext context = **built;

  // One instance per user: a later launch hands itself over and ends here,
  // before GTK and WebKit start.
  auto instance = claim_single_launch(args);
  auto update = std::make_shared<UpdateState>();

  if (auto gtk = platform::init_gtk(); !gtk) fail("error while building Vexlo: " + gtk.error(), 1);

  SetupOptions setup_options;
  setup_options.args = args;
  setup_options.update = update;
  setup_options.data_folder = instance->data_folder();
  auto set_up = setup_app(setup_options);
  if (!set_up) fail("error while setting up Vexlo: " + set_up.error(), 1);
  // Everything below lives until the process ends.
  auto* managed = new std::shared_ptr<Managed>(std::move(*set_up));
  Managed& m = **managed;
  // Held for the life of the process; every way out first stops it taking
  // launches.
  m.st->hold_launch_server(std::move(instance));
  exiting_managed.store(managed->get());

  const auto config_base = platform::user_config_dir();
  const std::filesystem::path state_path =
      config_base ? *config_base / config::identifier / config::window_state_file : std::filesystem::path{};
  const auto data_base = platform::user_data_dir();
  const auto cache_base = platform::user_cache_dir();

  platform::GtkHostOptions options;
  options.title = std::string(config::main_window_title);
  options.width = config::main_window_width;
  options.height = config::main_window_height;
  options.min_width = config::main_window_min_width;
  options.min_height = config::main_window_min_height;
  options.background_rgba = config::main_window_background;
  options.scheme = std::string(config::asset_scheme);
  options.origin = std::string(config::asset_origin);
  if (!state_path.empty()) options.restore = load_window_state(state_path);
  if (data_base) options.webview_data_dir = *data_base / config::identifier / "webview";
  if (cache_base) options.webview_cache_dir = *cache_base / config::identifier / "webview";
#ifdef NDEBUG
  options.developer_tools = false;
#else
  options.developer_tools = true;
#endif
  const AssetSet* assets = context.assets;
  options.serve = [assets](std::string_view path) -> std::optional<platform::PageResponse> {
    auto r = serve_asset(*assets, path);
    if (!r) return std::nullopt;
    return to_page(std::move(*r));
  };
  if (run_options.serve) options.serve = run_options.serve;
  auto documents = m.data->shared_documents();
  options.on_geometry = [documents, state_path](const platform::WindowGeometry& g) {
    if (state_path.empty()) return;
    if (auto saved = save_window_state(*documents, state_path, g); !saved) {
      std::fprintf(stderr, "window state not saved: %s\n", saved.error().c_str());
    }
  };
  // With close to tray the window is put away instead; otherwise closing it
  // quits, letting the page save first.
  options.on_close_request = [&m] { close_main_window(*m.st); };
  // Killed with the program (a whole process group or session asked to
  // end), the page saves nothing more: the quit does not wait for it.
  // What the page started natively ends with it.
  options.on_page_gone = [&m] {
    stop_page_work(m);
    page_gone(*m.st);
  };
  // Its message closed without loading it, the window goes too.
  options.on_page_closed = [&m] { close_window_without_page(*m.st); };
  // Otherwise the page is loaded again; one that stops again at once is left
  // with this message.
  options.page_stopped_text = [&m] {
    const std::string lang = m.st->language();
    return platform::PageStoppedText{
        std::string(shell_text(lang, "page_stopped")), std::string(shell_text(lang, "page_stopped_body")),
        std::string(shell_text(lang, "page_stopped_close")), std::string(shell_text(lang, "page_stopped_reload"))};
  };

  auto* host = new platform::GtkHost(std::move(options));
  // The system's file dialogs, belonging to window "main" (scripted answers
  // stay in place when VEXLO_DIALOG_SCRIPT is set, for tests).
  if (std::getenv("VEXLO_DIALOG_SCRIPT") == nullptr) {
    m.dialogs = std::make_shared<platform::GtkDialogs>([host] { return host->native_window(); });
  }
  host->set_message_handler([host, &m](std::string_view text) { handle_wire_text(text, m, *host); });
  // The end of the desktop session quits as the tray's Quit does; the
  // session's manager hears once the page has saved.
  platform::SessionEndHandlers session_end;
  session_end.ending = [&m] { begin_quit(*m.st); };
  // Told to go now, it still lets the page save, within the quit's bound.
  session_end.stop = [&m] { begin_quit(*m.st); };
  std::shared_ptr<platform::SessionManagerClient> session =
      platform::watch_session_manager(std::string(config::identifier), std::move(session_end));
  m.st->set_before_exit([host, documents, state_path, session] {
    auto g = host->geometry();
    if (g && !state_path.empty()) (void)save_window_state(*documents, state_path, *g);
    if (session) session->ready_to_end();
  });

  // The page starts loading first: the web view's processes come up while
  // the tray registers with the desktop.
  if (auto made = host->create_main_window(); !made) fail("error while setting up Vexlo: " + made.error(), 1);
  auto* window = new platform::GtkMainWindow(host->native_window(), host->native_view());
  m.st->attach_window(
      ShellWindow{window, host, [&m](int code) { exit_app(&m, code); }, [host] { host->bring_page_back(); }});
  build_tray(*m.st);
  {
    LaunchOutlet outlet;
    outlet.show_window = [&m] { show_main_window(*m.st); };
    outlet.send_link = [host](const std::string& link) { host->emit("deep-link", link); };
    serve_later_launches(*m.st, *host, std::move(outlet));
  }
  // The link scheme, on its own thread: the desktop's application list is
  // read from disk.
  std::thread([] {
    if (auto registered = register_link_scheme(); !registered) {
      std::fprintf(stderr, "link scheme not registered: %s\n", registered.error().c_str());
    }
  }).detach();
  host->schedule_reveal_fallback(reveal_fallback_delay, m.st->start_hidden());
  if (run_options.started) run_options.started(m, *host);
  host->run();
  exit_app(&m, 0);
}

}  // namespace vexlo
