/*
 * Update test fixtures: UpdateKeys makes keys and certificates with a shell script and signs files
 * with minisign, and UpdateBed pairs a TestApp with a scripted HTTPS service and points the app's
 * update state at it. Shell commands are built with quoted and run through run, which throws on
 * any failure.
 */
#include "support/update_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "base/base64.h"
#include "command/managed.h"
#include "update/update_state.h"

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Wraps text in single quotes for the shell, closing and reopening around each quote: it's
  // becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run(const std::string& command) {
  // Any non-zero status, including a command that could not start, throws with the command text.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

UpdateKeys::UpdateKeys() {
  run(quoted(std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/update_keys.sh") + " " + quoted(dir().string()));
}

std::string UpdateKeys::ca_pem() const { return read_file(dir() / "ca.pem"); }

std::string UpdateKeys::public_key(const std::string& name) const { return base64_of_file(dir() / (name + ".pub")); }

std::string UpdateKeys::sign(const fs::path& file, const std::string& trusted_comment, bool legacy,
                             const std::string& key) const {
  const fs::path signature = file.string() + ".minisig";
  // The old signature goes first, so a failed run can't leave a stale one to be read back.
  fs::remove(signature);
  // -l asks for a legacy signature; stdin and stdout go to /dev/null, so the run neither waits for
  // input nor prints.
  run("minisign -S -q" + std::string(legacy ? " -l" : "") + " -s " + quoted((dir() / (key + ".sec")).string()) +
      " -m " + quoted(file.string()) + " -x " + quoted(signature.string()) + " -t " + quoted(trusted_comment) +
      " </dev/null >/dev/null");
  return base64_of_file(signature);
}

fs::path write_release(const fs::path& path, const std::string& bytes) {
  write_file(path, bytes);
  return path;
}

std::string base64_of_file(const fs::path& path) { return base64_encode(read_file(path)); }

// The service serves with the server certificate and key from the keys folder, and the app's
// update state starts from the default settings.
UpdateBed::UpdateBed() : service((keys.dir() / "server.pem").string(), (keys.dir() / "server.key").string()) {
  use(settings());
}

UpdateSettings UpdateBed::settings() const {
  UpdateSettings s;
  s.manifest_url = url("/downloads/latest.json");
  s.public_key = keys.public_key();
  // The extra CA is the fixture's own, so the app accepts the test service's certificate.
  s.extra_ca_pem = keys.ca_pem();
  s.check_timeout = std::chrono::seconds(20);
  s.download_timeout = std::chrono::seconds(60);
  return s;
}

// Replaces the whole update state; changed settings take effect only through another use.
void UpdateBed::use(const UpdateSettings& s) { app.managed().update = std::make_shared<UpdateState>(s); }

void UpdateBed::manifest(const json& body, int repeat) {
  service.script({{"method", "GET"}, {"path", "/downloads/latest.json"}, {"body", body}, {"repeat", repeat}});
}

json UpdateBed::release(const std::string& version, const std::string& path, const std::string& signature) {
  return {{"version", version},
          {"notes", "Fixes."},
          {"pub_date", "2025-06-01T10:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", path}, {"signature", signature}}}}}};
}

void UpdateBed::serve(const std::string& path, const fs::path& file, const json& options) {
  // Options are copied first, so method, path and file override any keys of those names they hold.
  json reply = options;
  reply["method"] = "GET";
  reply["path"] = path;
  reply["file"] = file.string();
  service.script(reply);
}

}  // namespace vexlo::test
