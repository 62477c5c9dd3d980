// vexlo-driver-test: vexlo-driver for the browser tests of the updater. Its
// updater settings come from the JSON file named by VEXLO_TEST_UPDATER
// ({"manifestUrl", "publicKey", "caFile"}), made at test time with
// throw-away keys; without it the shipped settings hold. The shipped
// programs have no such switch.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "driver/driver.h"
#include "platform/fs.h"
#include "update/update_state.h"

namespace {

// The file's text; empty when it cannot be read.
std::string read_text(const std::string& path) { return vexlo::platform::read_whole_file(path).value_or(""); }

std::shared_ptr<vexlo::UpdateState> test_updater() {
  const char* path = std::getenv("VEXLO_TEST_UPDATER");
  if (path == nullptr) return nullptr;
  const auto doc = vexlo::parse_json(read_text(path));
  if (!doc || !doc->is_object()) {
    std::fprintf(stderr, "vexlo-driver-test: %s is not a JSON object\n", path);
    std::exit(1);
  }
  vexlo::UpdateSettings settings = vexlo::shipped_update_settings();
  settings.manifest_url = doc->value("manifestUrl", settings.manifest_url);
  settings.public_key = doc->value("publicKey", settings.public_key);
  if (doc->contains("caFile")) settings.extra_ca_pem = read_text(doc->at("caFile").get<std::string>());
  return std::make_shared<vexlo::UpdateState>(std::move(settings));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vexlo::run_driver(args, {.update = test_updater(), .lock_data_folder = true});
}
