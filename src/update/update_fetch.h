#pragma once
// One file of the updater fetched over https through the service's HTTP
// client: every hop of a redirect must be https, the body is held in memory
// under a size cap, and a stop flag ends the transfer at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

class HttpClient;
class AbortSignal;
struct UpdateSettings;

struct FetchOptions {
  // Limits of the whole fetch, every hop included.
  std::chrono::milliseconds timeout{0};
  std::uint64_t max_bytes = 0;
  // The Accept header.
  std::string accept;
  // Once set, the fetch ends as `cancelled`; `wake` (signalled with it)
  // rouses the waiting reader at once.
  std::shared_ptr<const std::atomic<bool>> stop;
  AbortSignal* wake = nullptr;
  // Called for each piece of the body before it is kept, with the reply's
  // Content-Length when it states one.
  std::function<void(std::string_view piece, std::optional<std::uint64_t> total)> on_chunk;
};

struct FetchFailure {
  enum class Kind {
    bad_address,  // not a URL
    insecure,     // an address or a redirect hop that is not https
    unreachable,  // no reply: refused, not resolved, TLS refused, time out, too many redirects
    status,       // a reply whose status is not a success
    too_large,    // over the cap, stated or received
    broken,       // the body broke off or does not match its Content-Length
    cancelled,
  };
  Kind kind;
  std::string message;
  unsigned status = 0;
};

// Fetches `url` with GET; the body of the final reply.
std::expected<std::string, FetchFailure> fetch_update_file(HttpClient& client, const UpdateSettings& settings,
                                                           std::string url, const FetchOptions& options);

}  // namespace vexlo
