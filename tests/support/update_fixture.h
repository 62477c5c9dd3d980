#pragma once
// The updater against the fake service over HTTPS: throw-away keys made at
// test time (tests/fixtures/update_keys.sh), releases signed with minisign,
// and an app whose updater settings point at the service.
#include <filesystem>
#include <string>

#include "base/json.h"
#include "support/fake_service.h"
#include "support/test_env.h"
#include "update/update_settings.h"

namespace vexlo::test {

// A certificate authority, the service's certificate for 127.0.0.1, and two
// minisign key pairs, "key" (the one the updater trusts) and "other".
class UpdateKeys {
 public:
  UpdateKeys();
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string ca_pem() const;
  // The base64 of a public-key file.
  std::string public_key(const std::string& name = "key") const;
  // The base64 of the minisign signature file of `file`; `legacy` signs
  // the file itself ("Ed"), otherwise its hash ("ED").
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false,
                   const std::string& key = "key") const;

 private:
  TempDir dir_;
};

// Writes `bytes` to `path` and returns the path.
std::filesystem::path write_release(const std::filesystem::path& path, const std::string& bytes);

// The base64 text of a file.
std::string base64_of_file(const std::filesystem::path& path);

// Keys, the service over HTTPS and a set-up app whose updater uses them.
struct UpdateBed {
  UpdateBed();
  // Settings for the service: its manifest, the test key and authority, and
  // short limits.
  UpdateSettings settings() const;
  // Gives the app a new updater state with `s`.
  void use(const UpdateSettings& s);

  // Scripts the manifest reply (every check until cleared takes it).
  void manifest(const json& body, int repeat = 1);
  // A manifest announcing `version` whose download is `path` with `signature`.
  static json release(const std::string& version, const std::string& path, const std::string& signature);
  // Scripts `path` to serve `file`, with the fixture's file options.
  void serve(const std::string& path, const std::filesystem::path& file, const json& options = json::object());
  // The https address of `path` on the service.
  std::string url(const std::string& path) const { return service.origin() + path; }

  UpdateKeys keys;
  FakeService service;
  TestApp app;
};

}  // namespace vexlo::test
