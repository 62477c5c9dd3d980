#include "app/wire.h"

#include "app/router.h"
#include "base/text.h"
#include "config/app_config.h"
#include "platform/host.h"

namespace vexlo {

namespace {
constexpr std::string_view shape_error =
    "invalid message: expected {\"id\":N,\"cmd\":\"name\",\"args\":{...}}";
}

void handle_wire_text(std::string_view text, Managed& managed, platform::Host& host) {
  auto message = parse_json(text);
  if (!message) {
    host.reply(json(nullptr), false, "invalid message: not a JSON text");
    return;
  }
  handle_wire_message(std::move(*message), managed, host);
}

void handle_wire_message(json message, Managed& managed, platform::Host& host) {
  json id = nullptr;
  if (message.is_object()) {
    if (auto it = message.find("id"); it != message.end() && it->is_number_integer()) id = *it;
  }
  if (!message.is_object() || id.is_null()) {
    host.reply(id, false, std::string(shape_error));
    return;
  }
  const auto cmd = message.find("cmd");
  auto args = message.find("args");
  const bool args_ok = args == message.end() || args->is_object();
  if (cmd == message.end() || !cmd->is_string() || !args_ok) {
    host.reply(id, false, std::string(shape_error));
    return;
  }
  std::string name = cmd->get<std::string>();
  if (!config::is_permitted(name)) {
    host.reply(id, false, fill("Command {} not allowed by ACL", {name}));
    return;
  }
  json arguments = args == message.end() ? json::object() : std::move(*args);
  if (auto answer = host.host_command(name, arguments)) {
    host.reply(id, answer->first, std::move(answer->second));
    return;
  }
  if (!dispatch_command(Call{id, name, std::move(arguments)}, managed, host)) {
    host.reply(id, false, fill("Command {} not found", {name}));
  }
}

}  // namespace vexlo
