/*
 * Holds the shell's state shared between threads. Each group (settings, hot-key status, language,
 * pending links, window, tray, exit work, launch server) has its own mutex, and most getters
 * return copies taken under it. The quit's timing lives in atomics. Settings are converted to and
 * from JSON here. Pending links form a bounded list whose entries are either waiting or given to
 * the page. The quit's deadline is derived from one start moment plus the stopped time the
 * recorders add, and the program's end moments follow from that deadline.
 */
#include "shell/shell_state.h"

#include <algorithm>
#include <utility>

#include "config/app_config.h"
#include "shell/window_life.h"

namespace vexlo {

namespace {

// The settings in their declared order (a json value sorts them).
template <class Json>
Json settings_value(const ShellSettings& s) {
  Json out = Json::object();
  out["closeToTray"] = s.close_to_tray;
  out["notifications"] = s.notifications;
  out["autostart"] = s.autostart;
  out["hotkey"] = s.hotkey ? Json(*s.hotkey) : Json(nullptr);
  out["trayHintShown"] = s.tray_hint_shown;
  return out;
}

}  // namespace

json settings_json(const ShellSettings& s) { return settings_value<json>(s); }

std::expected<ShellSettings, std::string> read_shell_settings(const json& value) {
  ShellSettings s;
  // A null value, as for a missing file, gives all defaults, and members missing from an object
  // keep their defaults too.
  if (value.is_null()) return s;
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  for (auto [name, field] : {std::pair{"closeToTray", &s.close_to_tray}, std::pair{"notifications", &s.notifications},
                             std::pair{"autostart", &s.autostart}, std::pair{"trayHintShown", &s.tray_hint_shown}}) {
    auto it = value.find(name);
    if (it == value.end()) continue;
    // A wrong type refuses the whole document with the member's name, for example "autostart: not
    // a boolean". Unknown members are ignored.
    if (!it->is_boolean()) return std::unexpected(std::string(name) + ": not a boolean");
    *field = it->get<bool>();
  }
  if (auto it = value.find("hotkey"); it != value.end()) {
    if (it->is_string()) {
      s.hotkey = it->get<std::string>();
    } else if (it->is_null()) {
      s.hotkey.reset();
    } else {
      return std::unexpected(std::string("hotkey: neither a string nor null"));
    }
  }
  return s;
}

ShellState::ShellState(ShellStateOptions options)
    : options_(std::move(options)), settings_(options_.settings), settings_unread_(options_.settings_unread) {}

ShellSettings ShellState::settings() const {
  std::lock_guard guard(settings_mutex_);
  return settings_;
}

void ShellState::set_settings(ShellSettings settings) {
  std::lock_guard guard(settings_mutex_);
  settings_ = std::move(settings);
}

std::optional<std::string> ShellState::settings_unread() const {
  std::lock_guard guard(settings_mutex_);
  return settings_unread_;
}

// A failed read keeps the settings in force and only records the error. A successful one replaces
// the settings and clears the error under the same lock, so a reader never sees one change without
// the other.
void ShellState::set_settings_read(std::expected<ShellSettings, std::string> read) {
  std::lock_guard guard(settings_mutex_);
  if (!read) {
    settings_unread_ = std::move(read.error());
    return;
  }
  settings_ = std::move(*read);
  settings_unread_.reset();
}

HotkeyStatus ShellState::hotkey_status() const {
  std::lock_guard guard(hotkey_mutex_);
  return hotkey_status_;
}

void ShellState::set_hotkey_status(HotkeyStatus status) {
  std::lock_guard guard(hotkey_mutex_);
  hotkey_status_ = std::move(status);
}

// Answers the settings only on the first call. Once the flag is set, later calls answer nothing,
// so a caller has nothing further to store.
std::optional<ShellSettings> ShellState::mark_tray_hint_shown() {
  std::lock_guard guard(settings_mutex_);
  if (settings_.tray_hint_shown) return std::nullopt;
  settings_.tray_hint_shown = true;
  return settings_;
}

std::string ShellState::language() const {
  std::lock_guard guard(language_mutex_);
  return language_;
}

void ShellState::set_language(std::string lang) {
  std::lock_guard guard(language_mutex_);
  language_ = std::move(lang);
}

void ShellState::push_pending_link(std::string link) {
  std::lock_guard guard(links_mutex_);
  links_.push_back({std::move(link), false});
}

// Takes each waiting link once, marking it given instead of removing it, so links_back_to_waiting
// can hand it out again later. A given link leaves the list only when link_shown names it.
std::vector<std::string> ShellState::take_pending_links() {
  std::lock_guard guard(links_mutex_);
  std::vector<std::string> taken;
  for (auto& kept : links_) {
    if (kept.given) continue;
    kept.given = true;
    taken.push_back(kept.link);
  }
  return taken;
}

bool ShellState::give_link(std::string link) {
  std::lock_guard guard(links_mutex_);
  // When the list is full, the oldest given link makes room. When every kept link is still
  // waiting, the new link is refused rather than dropping one the page has not yet seen.
  if (links_.size() >= max_pending_links) {
    const auto oldest = std::ranges::find_if(links_, &KeptLink::given);
    if (oldest == links_.end()) return false;
    links_.erase(oldest);
  }
  links_.push_back({std::move(link), true});
  return true;
}

void ShellState::link_shown(std::string_view link) {
  std::lock_guard guard(links_mutex_);
  const auto shown =
      std::ranges::find_if(links_, [link](const KeptLink& kept) { return kept.given && kept.link == link; });
  if (shown != links_.end()) links_.erase(shown);
}

void ShellState::links_back_to_waiting() {
  std::lock_guard guard(links_mutex_);
  for (auto& kept : links_) kept.given = false;
}

void ShellState::attach_window(ShellWindow window) {
  std::lock_guard guard(window_mutex_);
  window_ = std::move(window);
}

ShellWindow ShellState::window() const {
  std::lock_guard guard(window_mutex_);
  return window_;
}

void ShellState::attach_tray(std::shared_ptr<platform::Tray> tray) {
  std::lock_guard guard(tray_mutex_);
  tray_ = std::move(tray);
}

std::shared_ptr<platform::Tray> ShellState::tray() const {
  std::lock_guard guard(tray_mutex_);
  return tray_;
}

// Unlike give_link, a full list refuses here without removing anything.
bool ShellState::push_pending_link_if_room(std::string link) {
  std::lock_guard guard(links_mutex_);
  if (links_.size() >= max_pending_links) return false;
  links_.push_back({std::move(link), false});
  return true;
}

void ShellState::mark_quit_began() {
  // The moment is kept as a raw tick count, where zero means the quit has not begun. The
  // compare-exchange keeps the first caller's moment, so a later begin_quit or shell_quit does not
  // push the deadline back.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::chrono::steady_clock::rep none = 0;
  (void)quit_began_.compare_exchange_strong(none, now);
}

std::chrono::steady_clock::time_point ShellState::quit_deadline() const {
  // Before the quit begins, the deadline moves with now. After that it is the begin moment plus
  // all recorded stopped time plus the delay; for example, a quit begun at t with 2 s recorded as
  // stopped and a delay D ends at t + 2 s + D.
  const auto began = quit_began_.load();
  const auto from = began == 0 ? std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(began));
  return from + std::chrono::steady_clock::duration(quit_stopped_->load()) + options_.quit_delay;
}

std::function<void(std::chrono::steady_clock::duration)> ShellState::quit_stop_recorder() const {
  // The lambda copies the counter's handle rather than referring to this object, so a detached
  // thread can keep adding to the same total.
  return [stopped = quit_stopped_](std::chrono::steady_clock::duration d) { stopped->fetch_add(d.count()); };
}

std::chrono::steady_clock::time_point ShellState::end_deadline() const {
  return quit_deadline() + options_.end_reserve;
}

std::chrono::steady_clock::time_point ShellState::servers_stop_deadline() const {
  if (at_once_.load()) return std::chrono::steady_clock::now();
  // Once the program is ending at once, servers stop now; otherwise they stop halfway through the
  // end's reserve.
  return quit_deadline() + options_.end_reserve / 2;
}

EndMoments ShellState::end_moments() const {
  const auto now = std::chrono::steady_clock::now();
  const auto reserve = std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.end_reserve);
  // An end begun past the quit's deadline was held by a stop that no grace
  // period found (a quit the page began itself has none; the page's
  // shell_quit may be heard first once the program goes on): the reserve is
  // still the end's, from now.
  const auto end = std::max(end_deadline(), now + reserve);
  // With reserve R, trees end at end − 0.3 R and servers at end − 0.5 R (or now when ending at
  // once, whichever is sooner). The last moment is end − 0.2 R. For example, R = 1000 ms with no
  // late start gives 500, 700 and 800 ms after the quit's deadline.
  const auto trees = end - reserve * 3 / 10;
  const auto servers = at_once_.load() ? now : end - reserve / 2;
  return EndMoments{std::min(servers, trees), trees, end - reserve / 5};
}

void ShellState::end_at_once() { at_once_.store(true); }

bool ShellState::signal_sent_with_the_first() {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::rep first = 0;
  // The first signal stores its moment and answers false. A later signal counts as the same
  // request when it comes within signals_sent_together of that first moment.
  if (first_signal_.compare_exchange_strong(first, now.time_since_epoch().count())) return false;
  return now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(first)) <
         signals_sent_together;
}

void ShellState::set_before_exit(std::function<void()> work) {
  std::lock_guard guard(exit_mutex_);
  before_exit_ = std::move(work);
}

void ShellState::run_before_exit() {
  std::function<void()> work;
  {
    std::lock_guard guard(exit_mutex_);
    // The work is swapped out under the lock and run outside it, so each work set runs once and
    // may call set_before_exit without blocking on this lock.
    work.swap(before_exit_);
  }
  if (work) work();
}

void ShellState::hold_launch_server(std::unique_ptr<platform::InstanceServer> server) {
  std::lock_guard guard(launches_mutex_);
  launch_server_ = std::move(server);
}

platform::InstanceServer* ShellState::launch_server() const {
  std::lock_guard guard(launches_mutex_);
  return launch_server_.get();
}

void ShellState::stop_taking_launches() {
  // The server stays (its locks with it) until the process ends.
  if (auto* server = launch_server()) server->stop_taking_launches();
}

ordered_json shell_info(const ShellState& st) {
  ordered_json settings = settings_value<ordered_json>(st.settings());
  const HotkeyStatus h = st.hotkey_status();
  ordered_json status = ordered_json::object();
  status["registered"] = h.registered ? ordered_json(*h.registered) : ordered_json(nullptr);
  status["error"] = h.error ? ordered_json(*h.error) : ordered_json(nullptr);
  status["skipped"] = false;
  ordered_json info = ordered_json::object();
  info["settings"] = std::move(settings);
  info["hotkeyStatus"] = std::move(status);
  info["defaultHotkey"] = default_hotkey;
  info["startHidden"] = st.start_hidden();
  info["autostartSimulated"] = false;
  info["linkScheme"] = config::deep_link_scheme;
  // Without a tray, closeToTray has no effect: the settings say why.
  info["trayAvailable"] = tray_available(st);
  // storeError carries the read's failure while shell.json stays unread, and is null otherwise.
  const auto unread = st.settings_unread();
  info["storeError"] = unread ? ordered_json(*unread) : ordered_json(nullptr);
  return info;
}

}  // namespace vexlo
