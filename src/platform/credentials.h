#pragma once
// The system credential store: secrets kept by the desktop's secret service
// (libsecret), never in a file. An entry is addressed by a service name and
// a user name; it holds one secret and may carry further attributes that are
// stored beside it but not used to find it.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::platform {

using CredentialAttributes = std::map<std::string, std::string, std::less<>>;

struct Credential {
  std::string secret;
  CredentialAttributes attributes;  // the extra attributes written with it
};

// Errors are the store's own text.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Reaches the store (connects to the secret service).
  virtual std::expected<void, std::string> open() = 0;
  // The entry of (service, user); nullopt when there is none.
  virtual std::expected<std::optional<Credential>, std::string> read(std::string_view service,
                                                                     std::string_view user) = 0;
  // Creates or replaces the entry of (service, user). `attributes` must not
  // use the names "service" and "user".
  virtual std::expected<void, std::string> write(std::string_view service, std::string_view user,
                                                 std::string_view secret,
                                                 const CredentialAttributes& attributes = {}) = 0;
  // Removes the entry; false when there was none.
  virtual std::expected<bool, std::string> remove(std::string_view service, std::string_view user) = 0;
  // Whether the entry exists, asked without unlocking the store or loading
  // the secret (so it never prompts the user).
  virtual std::expected<bool, std::string> exists(std::string_view service, std::string_view user) = 0;
};

// The desktop's Secret Service through libsecret. Fails (never falls back to
// a file) when no secret service runs.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Keeps entries in memory only: the tests' stand-in, with failures on
// demand.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<void, std::string> open() override;
  std::expected<std::optional<Credential>, std::string> read(std::string_view service, std::string_view user) override;
  std::expected<void, std::string> write(std::string_view service, std::string_view user, std::string_view secret,
                                         const CredentialAttributes& attributes) override;
  std::expected<bool, std::string> remove(std::string_view service, std::string_view user) override;
  std::expected<bool, std::string> exists(std::string_view service, std::string_view user) override;

  // With a text, every later operation fails with it as if the store could
  // not be reached; nullopt makes it work again.
  void set_unreachable(std::optional<std::string> text);
  // With a text, every later write fails with it.
  void set_write_failure(std::optional<std::string> text);
  // Number of entries stored.
  std::size_t size();

 private:
  std::mutex mutex_;
  std::optional<std::string> unreachable_;
  std::optional<std::string> write_failure_;
  std::map<std::pair<std::string, std::string>, Credential> entries_;
};

}  // namespace vexlo::platform
