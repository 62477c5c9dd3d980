#include "platform/host.h"

namespace vexlo::platform {

std::optional<std::uint32_t> parse_rgba(const json& v) {
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return std::nullopt;
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t c = 0xff;
    if (i < v.size()) {
      if (!v[i].is_number_integer() || v[i].get<std::int64_t>() < 0 || v[i].get<std::int64_t>() > 255) {
        return std::nullopt;
      }
      c = static_cast<std::uint32_t>(v[i].get<std::int64_t>());
    }
    out = (out << 8) | c;
  }
  return out;
}

void Host::reply(std::int64_t id, bool ok, json value) { reply(json(id), ok, std::move(value)); }

void Host::reply(const json& id, bool ok, json value) {
  post_message(json{{"kind", "reply"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}});
}

void Host::channel_message(std::int64_t channel, json message) {
  post_message(json{{"kind", "channel"}, {"channel", channel}, {"message", std::move(message)}});
}

}  // namespace vexlo::platform
