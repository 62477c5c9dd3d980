#pragma once
// The service proxy's managed object (argument key `api`): the HTTP client,
// the service origin, the cached sign-in token and the open streams.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vexlo {

class HttpClient;
namespace platform {
class CredentialStore;
}

// Time limits of the service requests. Tests make them short.
struct ApiLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds login{30'000};
  std::chrono::milliseconds logout{8'000};
  std::chrono::milliseconds call{30'000};
  std::chrono::milliseconds json{20'000};
  // Longest wait for the next piece of a streamed reply (and its headers).
  std::chrono::milliseconds stream_idle{180'000};
};

// A one-permit notification: signalling it wakes the waiter; without a
// waiter one permit is kept and the next check takes it.
class AbortSignal {
 public:
  void signal();
  // Takes the stored permit; true when there was one.
  bool take() { return permit_.exchange(false); }
  // Called on every signal while set (pass nullptr to clear); it must not
  // signal again.
  void set_waker(std::function<void()> waker);

 private:
  std::atomic<bool> permit_{false};
  std::mutex waker_mutex_;
  std::function<void()> waker_;
};

// The token as cached: the text and the origin that issued it.
struct CachedToken {
  std::string token;
  std::string origin;
};

class ApiState {
 public:
  ApiState(std::string service_name, std::shared_ptr<HttpClient> client, std::string base, bool from_env,
           std::shared_ptr<platform::CredentialStore> credentials, ApiLimits limits = {});

  const std::string& service_name() const { return service_name_; }
  HttpClient& client() const { return *client_; }
  bool from_env() const { return from_env_; }
  const ApiLimits& limits() const { return limits_; }
  platform::CredentialStore& credentials() const { return *credentials_; }

  // A copy of the current origin.
  std::string current_base() const;
  void set_base(std::string base);

  // The token cache: `token_mutex` guards `token`.
  std::mutex token_mutex;
  std::optional<CachedToken> token;

  // The id's abort signal, created when missing.
  std::shared_ptr<AbortSignal> register_stream(const std::string& id);
  void remove_stream(const std::string& id);
  std::size_t open_streams() const;
  // Signals every stream's abort (the page that started them is gone).
  void abort_all_streams();

 private:
  const std::string service_name_;
  const std::shared_ptr<HttpClient> client_;
  const bool from_env_;
  const std::shared_ptr<platform::CredentialStore> credentials_;
  const ApiLimits limits_;

  mutable std::shared_mutex base_mutex_;
  std::string base_;

  mutable std::mutex streams_mutex_;
  std::map<std::string, std::shared_ptr<AbortSignal>> streams_;
};

std::string current_base(const ApiState& api);
// current_base followed directly by `path` (which starts with "/").
std::string api_url(const ApiState& api, std::string_view path);
// {"base", "defaultBase", "fromEnv"}.
json server_info(const ApiState& api);

}  // namespace vexlo
