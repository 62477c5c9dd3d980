/*
 * Covers both sides of a single-instance handoff for tests. serve_launches claims the instance for
 * runtime folder `dir` and keeps its server, with a handler that drops every request.
 * takes_launches tries a handover to the instance holding `dir`, waiting at most 100 ms.
 */
#include "support/launches.h"

#include <chrono>
#include <variant>

namespace vexlo::test {

std::unique_ptr<platform::InstanceServer> serve_launches(const std::filesystem::path& dir) {
  platform::SingleInstanceOptions options;
  options.dir = dir;
  auto claimed = platform::claim_single_instance(options, {{"vexlo"}, "/"});
  // Null also when the claim succeeds but its result is not a server.
  if (!claimed || !std::holds_alternative<std::unique_ptr<platform::InstanceServer>>(*claimed)) return nullptr;
  auto server = std::move(std::get<std::unique_ptr<platform::InstanceServer>>(*claimed));
  server->set_handler([](platform::LaunchRequest) {});
  return server;
}

bool takes_launches(const std::filesystem::path& dir) {
  platform::SingleInstanceOptions options;
  options.dir = dir;
  options.launch_wait = std::chrono::milliseconds(100);
  auto launched = platform::hand_over_to_running(options, {{"vexlo"}, "/"});
  return launched && std::holds_alternative<platform::HandedOver>(*launched);
}

}  // namespace vexlo::test
