#include "platform/host.h"

namespace vexlo::platform {

void Host::reply(std::int64_t id, bool ok, json value) { reply(json(id), ok, std::move(value)); }

void Host::reply(const json& id, bool ok, json value) {
  post_message(json{{"kind", "reply"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}});
}

void Host::channel_message(std::int64_t channel, json message) {
  post_message(json{{"kind", "channel"}, {"channel", channel}, {"message", std::move(message)}});
}

}  // namespace vexlo::platform
