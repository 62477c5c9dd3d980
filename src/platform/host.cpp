/*
 * Implements the host commands shared by every host and the page bookkeeping. host_command handles
 * listen and unlisten itself, checks the colour argument of the two background commands, and
 * passes every other name to the host's window_command. A page counter ties replies and channel
 * messages to one page. page_gone clears the listened events and bumps the counter, so later posts
 * made for an earlier page are dropped.
 */
#include "platform/host.h"

namespace vexlo::platform {

std::optional<std::uint32_t> parse_rgba(const json& v) {
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return std::nullopt;
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // A missing fourth entry means full alpha: [255, 0, 0] packs as 0xFF, 0x00, 0x00, 0xFF, giving
    // 0xFF0000FF.
    std::uint32_t c = 0xff;
    if (i < v.size()) {
      // A fractional value, a negative value or a value above 255 (such as 256) rejects the whole
      // colour.
      if (!v[i].is_number_integer() || v[i].get<std::int64_t>() < 0 || v[i].get<std::int64_t>() > 255) {
        return std::nullopt;
      }
      c = static_cast<std::uint32_t>(v[i].get<std::int64_t>());
    }
    out = (out << 8) | c;
  }
  return out;
}

std::optional<std::pair<bool, json>> Host::host_command(std::string_view name, const json& args) {
  namespace hc = host_command;
  if (name == hc::listen || name == hc::unlisten) {
    const auto it = args.find("event");
    if (it == args.end() || !it->is_string()) {
      return std::pair{false, json("invalid args `event`: missing or not a string")};
    }
    std::lock_guard guard(listened_mutex_);
    if (name == hc::listen) {
      listened_.insert(it->get<std::string>());
    } else {
      listened_.erase(it->get<std::string>());
    }
    return std::pair{true, json(nullptr)};
  }
  // Commands without a colour keep colour 0; op.name views the caller's string, so it lives only
  // as long as that string.
  WindowOp op{name, 0};
  if (name == hc::webview_set_background_color || name == hc::window_set_background_color) {
    const auto it = args.find("color");
    const auto colour = it == args.end() ? std::nullopt : parse_rgba(*it);
    if (!colour) return std::pair{false, json(std::string(invalid_color_message))};
    op.colour = *colour;
  }
  auto value = window_command(op);
  // nullopt means the name is no host command, which leaves it to the caller's other commands.
  if (!value) return std::nullopt;
  return std::pair{true, std::move(*value)};
}

std::uint64_t Host::page() const { return page_.load(); }

void Host::page_gone() {
  std::lock_guard guard(listened_mutex_);
  // Clearing and bumping under the same lock means a listens check that sees the old set cannot
  // follow the new page number.
  listened_.clear();
  page_.fetch_add(1);
}

void Host::post_for_page(const json& message, std::uint64_t page) {
  // The page is compared only when posting; a message that goes out later is not checked again
  // here.
  if (page == this->page()) post_message(message);
}

bool Host::listens(std::string_view event) const {
  std::lock_guard guard(listened_mutex_);
  return listened_.contains(event);
}

void Host::emit(std::string_view event, json payload) {
  // Events the page has not asked for are never sent.
  if (!listens(event)) return;
  post_message(json{{"kind", "event"}, {"event", event}, {"payload", std::move(payload)}});
}

namespace {

json reply_message(const json& id, bool ok, json value) {
  return json{{"kind", "reply"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}};
}

}  // namespace

void Host::reply(std::int64_t id, bool ok, json value) { reply(json(id), ok, std::move(value)); }

void Host::reply(const json& id, bool ok, json value) { post_message(reply_message(id, ok, std::move(value))); }

void Host::reply(const json& id, bool ok, json value, std::uint64_t page) {
  post_for_page(reply_message(id, ok, std::move(value)), page);
}

void Host::channel_message(std::int64_t channel, json message, std::uint64_t page) {
  post_for_page(json{{"kind", "channel"}, {"channel", channel}, {"message", std::move(message)}}, page);
}

}  // namespace vexlo::platform
