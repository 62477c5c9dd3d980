/*
 * Runs HTTP requests over libcurl on one network thread per client and hands each reply to its
 * caller as a series of events. create starts the thread in Loop::run. start queues a
 * Transfer::Impl on the loop and returns a Transfer, whose next() yields a headers event, body
 * pieces and finally done. curl's callbacks fill the Impl's queues under its mutex and pause the
 * transfer when the reader lags. Cancel and resume requests go back through the loop's queues,
 * which the thread notices through curl_multi_wakeup; fetch wraps all this in one blocking call.
 */
#include "api/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <map>
#include <thread>

#include "base/text.h"

namespace vexlo {

// Shared by the Transfer handle and, while it runs, the loop's queues and active map; the caller's
// thread and the network thread meet only through the members under mutex.
struct Transfer::Impl {
  explicit Impl(HttpRequest r) : request(std::move(r)) {}
  HttpRequest request;  // keeps the body alive while curl sends it
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Weak, so a Transfer outliving its HttpClient finds no loop and posts nothing.
  std::weak_ptr<HttpClient::Loop> loop;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Event> events;        // headers and done
  std::deque<std::string> pieces;  // body pieces not yet taken
  std::vector<std::string> spare;  // emptied piece buffers, reused
  bool headers_seen = false;       // network thread only
  // Once set, push and on_body ignore anything new, so nothing follows a done event.
  bool finished = false;           // under mutex
  bool paused = false;             // under mutex: the reader is behind, curl holds the data

  // Network thread only: the header lines of the reply being received.
  std::vector<std::pair<std::string, std::string>> header_lines;

  // The first done event closes the queue; pushes after it, or after cancel(), are dropped.
  void push(Event event) {
    std::lock_guard guard(mutex);
    if (finished) return;
    if (event.kind == Kind::done) finished = true;
    events.push_back(std::move(event));
    changed.notify_all();
  }
};

// The network thread's state, owned by HttpClient through a shared_ptr; other threads reach the
// thread only through the three queues, which run() empties under mutex.
struct HttpClient::Loop {
  CURLM* multi = nullptr;
  Options options;
  std::thread thread;

  std::mutex mutex;
  bool stopping = false;
  std::deque<std::shared_ptr<Transfer::Impl>> added;
  std::deque<std::shared_ptr<Transfer::Impl>> cancelled;
  std::deque<std::shared_ptr<Transfer::Impl>> resumed;

  // Network thread only.
  std::map<CURL*, std::shared_ptr<Transfer::Impl>> active;

  void run();
  void drop(const std::shared_ptr<Transfer::Impl>& t);
  // False once the client is going away.
  bool post(std::deque<std::shared_ptr<Transfer::Impl>>& queue, std::shared_ptr<Transfer::Impl> t) {
    // The wake-up happens under the lock, so the destructor cannot clean
    // the multi handle up in between.
    std::lock_guard guard(mutex);
    if (stopping) return false;
    queue.push_back(std::move(t));
    curl_multi_wakeup(multi);
    return true;
  }
};

namespace {

// One part of `url`, read relative to `base` when that is not null; nullopt
// when libcurl cannot parse it. Schemes libcurl does not speak are parsed too.
std::optional<std::string> url_part(const char* base, const std::string& url, CURLUPart part) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> value;
  char* text = nullptr;
  if ((base == nullptr || curl_url_set(handle, CURLUPART_URL, base, 0) == CURLUE_OK) &&
      curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(handle, part, &text, 0) == CURLUE_OK && text != nullptr) {
    value = text;
    curl_free(text);
  }
  curl_url_cleanup(handle);
  return value;
}

// A Location header's target made absolute against the request's address;
// empty when it cannot be.
std::string resolve_location(CURL* easy, const std::string& location) {
  char* base = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &base) != CURLE_OK || base == nullptr) return {};
  return url_part(base, location, CURLUPART_URL).value_or("");
}

// The reply headers are complete once the final (non-1xx) status's blank
// line arrives, or at the latest when the first body byte does.
void note_headers(Transfer::Impl& t) {
  if (t.headers_seen) return;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  // Interim 1xx replies are skipped; their lines are cleared when the next status line arrives in
  // on_header.
  if (code < 200) return;
  t.headers_seen = true;
  Transfer::Event event{Transfer::Kind::headers};
  event.status = static_cast<unsigned>(code);
  char* type = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    event.content_type = type;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    event.content_length = static_cast<std::uint64_t>(length);
  }
  for (const auto& [name, value] : t.header_lines) {
    if (ascii_iequals(name, "location")) event.location = resolve_location(t.easy, value);
  }
  event.headers = std::move(t.header_lines);
  t.push(std::move(event));
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Called by curl for each header line, status lines and the blank terminator included; returning
// anything but the line's length would fail the transfer.
std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer::Impl*>(user);
  const std::size_t length = size * count;
  const std::string_view line(buffer, length);
  if (line == "\r\n" || line == "\n") {
    note_headers(t);
  } else if (line.starts_with("HTTP/")) {
    t.header_lines.clear();  // a new reply (after an interim one)
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && !t.headers_seen) {
    t.header_lines.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim_header_space(line.substr(colon + 1))));
  }
  return length;
}

// At most this many pieces wait for the reader; then the transfer pauses
// until the reader has taken all but `resume_pieces` of them.
constexpr std::size_t max_waiting_pieces = 64;
// Example: at 64 waiting pieces on_body pauses; once the reader has taken 48 of them, 16 remain
// and next() posts the resume.
constexpr std::size_t resume_pieces = 16;

bool stop_requested(const Transfer::Impl& t) { return t.request.stop && t.request.stop->load(); }

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return stop_requested(*static_cast<Transfer::Impl*>(user)) ? 1 : 0;
}

std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer::Impl*>(user);
  const std::size_t length = size * count;
  if (stop_requested(t)) return 0;  // fails the transfer with a write error
  note_headers(t);
  if (length > 0) {
    std::lock_guard guard(t.mutex);
    // After finished (a cancel) data is dropped but still accepted, so curl keeps going until the
    // loop removes the handle.
    if (!t.finished) {
      if (t.pieces.size() >= max_waiting_pieces) {
        t.paused = true;
        // curl keeps this chunk and passes it again after CURLPAUSE_CONT; paused tells next() to
        // ask for that.
        return CURL_WRITEFUNC_PAUSE;
      }
      // Buffers go back and forth between the two threads instead of being
      // allocated on one and freed on the other.
      std::string piece;
      if (!t.spare.empty()) {
        piece = std::move(t.spare.back());
        t.spare.pop_back();
      }
      piece.assign(buffer, length);
      t.pieces.push_back(std::move(piece));
      t.changed.notify_all();
    }
  }
  return length;
}

// ok only for CURLE_OK; failure is timeout when curl timed out or the OS reported ETIMEDOUT, else
// offline; connect_failed marks resolve, connect and TLS errors.
Transfer::Event done_event(CURL* easy, CURLcode result) {
  Transfer::Event event{Transfer::Kind::done};
  event.ok = result == CURLE_OK;
  long os_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  event.failure =
      result == CURLE_OPERATION_TIMEDOUT || os_error == ETIMEDOUT ? NetFailure::timeout : NetFailure::offline;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
      event.connect_failed = true;
      break;
    default:
      break;
  }
  return event;
}

void release(Transfer::Impl& t) {
  if (t.easy != nullptr) curl_easy_cleanup(t.easy);
  if (t.headers != nullptr) curl_slist_free_all(t.headers);
  t.easy = nullptr;
  t.headers = nullptr;
}

// Returns false only when no easy handle can be made; every pointer curl keeps points into the
// Impl's request and header list.
bool configure(Transfer::Impl& t, const HttpClient::Options& options) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  t.easy = easy;
  const HttpRequest& r = t.request;
  for (const auto& h : r.headers) t.headers = curl_slist_append(t.headers, h.c_str());
  // No "Expect: 100-continue" round trip before a large body.
  t.headers = curl_slist_append(t.headers, "Expect:");
  // An empty value drops curl's default form content type for an empty POST.
  if (r.method == "POST" && !r.body) t.headers = curl_slist_append(t.headers, "Content-Type:");

  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; the caller sees the 3xx status with the Location made absolute.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl must not use signals from this worker thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // A zero timeout leaves the whole transfer unlimited; only the connect limit applies.
  if (r.timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (!r.extra_ca_pem.empty()) {
    // Replaces the bundle file only; the system's folder of authorities stays.
    curl_blob blob{const_cast<char*>(r.extra_ca_pem.data()), r.extra_ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (r.stop) {
    // Called about once a second while nothing arrives.
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
  if (r.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    // curl does not copy POSTFIELDS; the body lives in t.request. A method other than POST sends
    // the body as, e.g., PUT or PATCH.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->data());
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else if (r.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  return true;
}

}  // namespace

// Removes the handle from multi and the map before freeing it; the Impl lives on while a Transfer
// or queue still holds it.
void HttpClient::Loop::drop(const std::shared_ptr<Transfer::Impl>& t) {
  if (t->easy != nullptr) {
    curl_multi_remove_handle(multi, t->easy);
    active.erase(t->easy);
  }
  release(*t);
}

// Each pass takes the queued requests under mutex, then outside it resumes, adds and cancels
// transfers, lets curl work, reports finished ones and waits up to a second or until
// curl_multi_wakeup.
void HttpClient::Loop::run() {
  for (;;) {
    std::deque<std::shared_ptr<Transfer::Impl>> to_add;
    std::deque<std::shared_ptr<Transfer::Impl>> to_cancel;
    std::deque<std::shared_ptr<Transfer::Impl>> to_resume;
    {
      std::lock_guard guard(mutex);
      if (stopping) break;
      to_add.swap(added);
      to_cancel.swap(cancelled);
      to_resume.swap(resumed);
    }
    for (auto& t : to_resume) {
      // A resume may arrive after the transfer finished and was dropped, hence the check.
      if (t->easy != nullptr && active.contains(t->easy)) curl_easy_pause(t->easy, CURLPAUSE_CONT);
    }
    for (auto& t : to_add) {
      // A transfer that cannot be set up ends at once with a done event.
      if (!configure(*t, options) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        release(*t);
        Transfer::Event event{Transfer::Kind::done};
        t->push(std::move(event));
        continue;
      }
      active.emplace(t->easy, t);
    }
    for (auto& t : to_cancel) {
      if (t->easy != nullptr && active.contains(t->easy)) drop(t);
      Transfer::Event event{Transfer::Kind::done};
      t->push(std::move(event));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    // Each finished transfer gets its done event from its result, then is dropped.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      auto t = it->second;
      t->push(done_event(t->easy, message->data.result));
      drop(t);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (auto& [easy, t] : std::map(active)) {
    t->push(Transfer::Event{Transfer::Kind::done});
    drop(t);
  }
  // Transfers queued but never started still get done so their readers stop waiting; pending
  // cancels and resumes are discarded.
  std::lock_guard guard(mutex);
  for (auto& t : added) t->push(Transfer::Event{Transfer::Kind::done});
  added.clear();
  cancelled.clear();
  resumed.clear();
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(Options options) {
  // A function-local static: curl_global_init runs once, on the first create, and its result holds
  // for every later call.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  auto loop = std::make_shared<Loop>();
  loop->options = std::move(options);
  loop->multi = curl_multi_init();
  if (loop->multi == nullptr) return std::unexpected(std::string("curl_multi_init failed"));
  // The raw pointer stays valid because the destructor joins the thread before the Loop can go.
  loop->thread = std::thread([raw = loop.get()] { raw->run(); });
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(loop)));
}

// Setting stopping and waking under mutex pairs with post(): no wakeup reaches the multi handle
// after cleanup, which happens only after join.
HttpClient::~HttpClient() {
  {
    std::lock_guard guard(loop_->mutex);
    loop_->stopping = true;
    curl_multi_wakeup(loop_->multi);
  }
  loop_->thread.join();
  curl_multi_cleanup(loop_->multi);
  loop_->multi = nullptr;
}

std::unique_ptr<Transfer> HttpClient::start(HttpRequest request) {
  auto impl = std::make_shared<Transfer::Impl>(std::move(request));
  impl->loop = loop_;
  // When the client is stopping the transfer ends at once with done.
  if (!loop_->post(loop_->added, impl)) impl->push(Transfer::Event{Transfer::Kind::done});
  return std::make_unique<Transfer>(std::move(impl));
}

// Blocks with no deadline or interruption, appending each piece to body. A done before headers
// becomes a failure (offline if curl reported success); a failure after headers keeps the status
// and sets body_failed.
std::expected<HttpReply, NetFailure> HttpClient::fetch(HttpRequest request) {
  auto transfer = start(std::move(request));
  HttpReply reply;
  bool headers = false;
  std::string data;
  for (;;) {
    auto event = transfer->next(std::chrono::steady_clock::time_point::max(), nullptr, data);
    switch (event.kind) {
      case Transfer::Kind::headers:
        headers = true;
        reply.status = event.status;
        reply.content_type = std::move(event.content_type);
        break;
      case Transfer::Kind::data:
        reply.body += data;
        break;
      case Transfer::Kind::done:
        if (!headers) return std::unexpected(event.ok ? NetFailure::offline : event.failure);
        reply.body_failed = !event.ok;
        return reply;
      default:
        break;
    }
  }
}

std::optional<std::string> url_scheme(const std::string& url) { return url_part(nullptr, url, CURLUPART_SCHEME); }

Transfer::~Transfer() { cancel(); }

// Returns one event per call, by priority: interruption, headers, a data piece in data, done, then
// waiting until deadline.
Transfer::Event Transfer::next(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& interrupted,
                               std::string& data) {
  std::unique_lock lock(impl_->mutex);
  const auto pop = [&] {
    Event event = std::move(impl_->events.front());
    impl_->events.pop_front();
    return event;
  };
  for (;;) {
    // An interruption wins over data already waiting, so a stop is never
    // held up by a fast reply.
    if (interrupted && interrupted()) return Event{Kind::interrupted};
    // Headers come before any body byte, the end after the last one.
    if (!impl_->events.empty() && impl_->events.front().kind == Kind::headers) return pop();
    if (!impl_->pieces.empty()) {
      // The reader's previous buffer goes back for reuse.
      std::string used = std::move(data);
      data = std::move(impl_->pieces.front());
      impl_->pieces.pop_front();
      constexpr std::size_t max_spare = 64;
      if (impl_->spare.size() < max_spare && used.capacity() > 0) {
        used.clear();
        impl_->spare.push_back(std::move(used));
      }
      // Resumes only once the queue has drained to 16, so curl is not unpaused after every single
      // piece.
      if (impl_->paused && impl_->pieces.size() <= resume_pieces) {
        impl_->paused = false;
        if (auto loop = impl_->loop.lock()) loop->post(loop->resumed, impl_);
      }
      return Event{Kind::data};
    }
    // Done is delivered only after every piece has been taken.
    if (!impl_->events.empty()) return pop();
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      impl_->changed.wait(lock);
    } else if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (interrupted && interrupted()) return Event{Kind::interrupted};
      if (!impl_->events.empty() || !impl_->pieces.empty()) continue;
      return Event{Kind::deadline};
    }
  }
}

// Makes a waiting next() recheck its interrupted callback.
void Transfer::wake() {
  std::lock_guard guard(impl_->mutex);
  impl_->changed.notify_all();
}

void Transfer::cancel() {
  {
    std::lock_guard guard(impl_->mutex);
    if (impl_->finished) return;
    impl_->finished = true;
  }
  // The loop removes the handle; if the client is gone there is nothing left to stop.
  if (auto loop = impl_->loop.lock()) loop->post(loop->cancelled, impl_);
}

}  // namespace vexlo
