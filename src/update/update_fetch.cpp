/*
 * Fetches one updater file with GET over https and follows redirects itself. Each pass of the loop
 * checks the address and gives the request only the time left before one overall deadline. It then
 * starts a transfer and waits for the headers. A redirect with a Location starts the next pass,
 * while a success streams data events into a body capped at max_bytes, calling on_chunk before
 * each piece is kept. The stop flag is checked before each start and after every event, and Waker
 * lets the AbortSignal rouse a waiting transfer.
 */
#include "update/update_fetch.h"

#include "api/api_state.h"
#include "api/http_client.h"
#include "base/text.h"
#include "update/update_settings.h"

namespace vexlo {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = FetchFailure::Kind;

FetchFailure failure(Kind kind, std::string message, unsigned status = 0) {
  return FetchFailure{kind, std::move(message), status};
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A timeout and any other failure before the headers both count as unreachable and differ only in
// the message.
FetchFailure no_reply(const Transfer::Event& done) {
  return failure(Kind::unreachable, !done.ok && done.failure == NetFailure::timeout
                                        ? "The update request timed out"
                                        : "Could not connect to the update server");
}

// Clears the reader's waker when the fetch ends.
struct Waker {
  AbortSignal* signal;
  // The waker stores a pointer to the transfer. Because the Waker is declared after the transfer,
  // it is destroyed first, which clears the waker before the transfer goes away.
  Waker(AbortSignal* s, Transfer& transfer) : signal(s) {
    if (signal != nullptr) signal->set_waker([t = &transfer] { t->wake(); });
  }
  ~Waker() {
    if (signal != nullptr) signal->set_waker(nullptr);
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
};

}  // namespace

std::expected<std::string, FetchFailure> fetch_update_file(HttpClient& client, const UpdateSettings& settings,
                                                           std::string url, const FetchOptions& options) {
  // One deadline covers every hop. For example, with a timeout of 30000 ms and 12000 ms spent on a
  // redirect, the next request gets 18000 ms.
  const auto deadline = Clock::now() + options.timeout;
  const auto stopped = [&options] { return options.stop && options.stop->load(); };
  for (int hop = 0;; ++hop) {
    const auto scheme = url_scheme(url);
    if (!scheme) return std::unexpected(failure(Kind::bad_address, "The address is not a valid URL: " + url));
    // The scheme is checked on every hop, so a redirect to http ends the fetch as insecure.
    if (*scheme != "https") {
      return std::unexpected(
          failure(Kind::insecure, "The updater's addresses must use a secure protocol like `https`."));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // When the time is used up, no request is started and the fetch fails as a timeout.
    if (left.count() <= 0) return std::unexpected(failure(Kind::unreachable, "The update request timed out"));

    HttpRequest request("GET", url, left);
    request.headers.push_back("accept: " + options.accept);
    request.extra_ca_pem = settings.extra_ca_pem;
    request.stop = options.stop;
    if (stopped()) return std::unexpected(failure(Kind::cancelled, "Cancelled"));
    auto transfer = client.start(std::move(request));
    const Waker waker(options.wake, *transfer);
    std::string data;

    // This wait has no time point of its own; the request itself was given `left` as its limit.
    Transfer::Event event = transfer->next(Clock::time_point::max(), stopped, data);
    if (event.kind == Transfer::Kind::interrupted || stopped()) {
      return std::unexpected(failure(Kind::cancelled, "Cancelled"));
    }
    if (event.kind != Transfer::Kind::headers) return std::unexpected(no_reply(event));
    // A redirect status without a Location falls through and fails below as a non-2xx status.
    if (is_redirect(event.status) && !event.location.empty()) {
      // Hops count from 0, so with max_redirects 5 five redirects are followed and the sixth
      // fails.
      if (hop == settings.max_redirects) return std::unexpected(failure(Kind::unreachable, "Too many redirects"));
      url = event.location;
      continue;
    }
    if (event.status < 200 || event.status > 299) {
      return std::unexpected(
          failure(Kind::status, "The server answered with status " + to_text(event.status), event.status));
    }
    const std::optional<std::uint64_t> total = event.content_length;
    // A stated length over the cap is refused before any of the body is read.
    if (total && *total > options.max_bytes) {
      return std::unexpected(
          failure(Kind::too_large, "The file is larger than " + to_text(options.max_bytes) + " bytes"));
    }
    // One copy in memory: room for the whole body is taken once, so it is
    // never copied as it grows. Without a stated length that is the cap;
    // pages it does not reach are never touched and cost nothing.
    std::string body;
    body.reserve(static_cast<std::size_t>(total ? *total : options.max_bytes));
    for (;;) {
      event = transfer->next(Clock::time_point::max(), stopped, data);
      if (event.kind == Transfer::Kind::interrupted || stopped()) {
        return std::unexpected(failure(Kind::cancelled, "Cancelled"));
      }
      if (event.kind == Transfer::Kind::data) {
        // The test is written as a subtraction so the sum cannot overflow, and body.size() never
        // passes max_bytes. For example, with a cap of 100 and 90 bytes kept, a 20-byte piece
        // fails.
        if (data.size() > options.max_bytes - body.size()) {
          return std::unexpected(
              failure(Kind::too_large, "The file is larger than " + to_text(options.max_bytes) + " bytes"));
        }
        // A piece reaches on_chunk only after it passed the cap, so the callback sees exactly the
        // bytes that end up in the body, in order.
        if (options.on_chunk) options.on_chunk(data, total);
        body += data;
        continue;
      }
      // Any other event kind is skipped.
      if (event.kind != Transfer::Kind::done) continue;
      if (!event.ok) {
        return std::unexpected(failure(Kind::broken, event.failure == NetFailure::timeout
                                                         ? "The update request timed out"
                                                         : "The download broke off"));
      }
      // A body shorter or longer than the stated Content-Length is refused even when the transfer
      // ended cleanly.
      if (total && body.size() != *total) {
        return std::unexpected(failure(Kind::broken, "The download does not match its Content-Length"));
      }
      return body;
    }
  }
}

}  // namespace vexlo
