// Reading and changing the service origin.
#include "api/api_commands.h"
#include "api/api_state.h"
#include "api/origin.h"
#include "api/token_store.h"
#include "base/text.h"
#include "command/managed.h"
#include "config/app_config.h"
#include "store/data_folder.h"
#include "store/json_file.h"

namespace vexlo {

namespace {
constexpr std::string_view origin_from_env_message = "Sunucu adresi VEXLO_API_URL ortam değişkeniyle belirlenmiş.";
}

CommandResult server_get(Invocation& in) { return server_info(*in.managed.api); }

CommandResult server_set(Invocation& in) {
  VX_OPT_ARG(base, std::string, "base");
  ApiState& api = *in.managed.api;
  if (api.from_env()) return std::unexpected(json(origin_from_env_message));

  std::string origin(config::default_origin);
  if (base && !trim_white_space(*base).empty()) {
    auto valid = validate_origin(*base);
    if (!valid) return std::unexpected(json(valid.error()));
    origin = std::move(*valid);
  }

  // The document is written first: a change that cannot be saved does not
  // take effect.
  const DataFolder& data = *in.managed.data;
  const json document = origin == config::default_origin ? json(nullptr) : json{{"base", origin}};
  if (auto written = write_json_file(data.documents(), data.path() / "server.json", document, server_cap_bytes,
                                     Damaged::keep_aside);
      !written) {
    return std::unexpected(json(written.error()));
  }
  if (origin != api.current_base()) {
    // A token is never sent to another service than the one that issued it.
    delete_token(api);
    api.set_base(std::move(origin));
  }
  return server_info(api);
}

}  // namespace vexlo
