/*
 * Builds the MCP peers and observers the native tests use: launch specs for a scripted Python fake
 * and the Node reference server, a Recorder, an in-process ScriptedTransport with its
 * ScriptedClient, and a WatchedTransport that notes the methods it passes to another transport.
 * The Recorder's callables append described items to one mutex-guarded record, and its waits wake
 * on each append. open_client and open_watched_client both go through launch_for_client, then set
 * the transport on the client's shared part before building the McpClient. PeerTest compares this
 * process's thread count at setup and at teardown.
 */
#include "support/mcp_peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace vexlo::test {
namespace fs = std::filesystem;

namespace {

// Absolute paths under the source tree, so the specs work whatever the test's working directory
// is.
const std::string fixtures = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures";
const std::string reference_server =
    fixtures + "/mcp/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

}  // namespace

StdioLaunchSpec fake_stdio_server(const json& script, const fs::path& record) {
  StdioLaunchSpec spec;
  spec.program = "/usr/bin/python3";
  // The script travels as one compact JSON argument, so no script file is needed.
  spec.args = {fixtures + "/fake_mcp_stdio.py", "--script", script.dump()};
  if (!record.empty()) {
    spec.args.push_back("--record");
    spec.args.push_back(record.string());
  }
  // The fake gets only this PATH, so nothing else of the test's environment reaches it.
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  spec.cwd = fixtures;
  return spec;
}

std::string long_ping_line() {
  // 64 answers (the queue's bound) of over 1,100 bytes each pass a 64 KiB pipe.
  const json ping = {{"jsonrpc", "2.0"}, {"id", std::string(1'100, 'p')}, {"method", "ping"}};
  // 64 × 1,100 = 70,400 bytes, more than the 65,536 a 64 KiB pipe holds; the newline makes it one
  // whole line.
  return dump_json(ping) + "\n";
}

StdioLaunchSpec reference_stdio_server(std::vector<std::pair<std::string, std::string>> env) {
  StdioLaunchSpec spec;
  spec.program = "/usr/bin/node";
  spec.args = {reference_server, "stdio"};
  // The vector is moved in as given; unlike the fake, no PATH is added here.
  spec.env = std::move(env);
  spec.cwd = fixtures + "/mcp";
  return spec;
}

FakeService::Fixture reference_http_server() { return {"mcp/serve_http.mjs", "/usr/bin/node"}; }

std::string describe(const Inbound& item) {
  if (const auto* message = std::get_if<InboundMessage>(&item)) return "message " + dump_json(message->value);
  // Any item that is not a message is read as InboundClosed.
  return "closed " + std::get<InboundClosed>(item).reason;
}

std::string describe(const ClientEvent& event) {
  switch (event.kind) {
    case ClientEvent::Kind::tools_changed:
      return "tools_changed";
    case ClientEvent::Kind::log:
      return "log " + event.text;
    case ClientEvent::Kind::closed:
      return "closed " + event.text;
  }
  // Reached only for a kind outside the three enumerators; it gives an empty string.
  return {};
}

// One record for every copy and callable; records counts appends to all three lists, so wait can
// tell a new entry of any kind from none.
struct Recorder::Shared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> inbound;
  std::vector<std::string> log;
  std::vector<std::string> events;
  std::size_t records = 0;

  // The member pointer picks the list, so one locked path serves all three; notify_all comes after
  // the lock is released.
  void add(std::vector<std::string> Shared::*list, std::string text) {
    {
      std::lock_guard guard(mutex);
      (this->*list).push_back(std::move(text));
      ++records;
    }
    changed.notify_all();
  }
};

Recorder::Recorder() : shared_(std::make_shared<Shared>()) {}

InboundHandler Recorder::inbound_handler() const {
  // Capturing shared_ by value keeps the record alive as long as any callable, even after the
  // Recorder is gone.
  return [shared = shared_](Inbound item) { shared->add(&Shared::inbound, describe(item)); };
}

LogSink Recorder::log_sink() const {
  return [shared = shared_](const std::string& line) { shared->add(&Shared::log, line); };
}

ClientEventCallback Recorder::event_callback() const {
  return [shared = shared_](const ClientEvent& event) { shared->add(&Shared::events, describe(event)); };
}

// Copies are taken under the lock, so a caller scans them while writers go on.
std::vector<std::string> Recorder::inbound() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->inbound;
}

std::vector<std::string> Recorder::log() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->log;
}

std::vector<std::string> Recorder::events() const {
  std::lock_guard guard(shared_->mutex);
  return shared_->events;
}

// The deadline is fixed once, so repeated rounds never extend it. The count is taken before ready
// runs, and the lock is dropped because ready calls inbound(), log() or events(), which lock the
// same non-recursive mutex. A record added while ready runs changes the count, so wait_until
// returns at once and nothing is missed. Example: seen is 3, ready says false, another thread
// appends, records becomes 4, and the loop asks ready again.
bool Recorder::wait(const std::function<bool(const Recorder&)>& ready, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::unique_lock lock(shared_->mutex);
    const std::size_t seen = shared_->records;
    lock.unlock();
    if (ready(*this)) return true;
    lock.lock();
    if (!shared_->changed.wait_until(lock, deadline, [&] { return shared_->records != seen; })) return false;
  }
}

namespace {
// A substring match, so "log x" is also found in "log xyz".
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}
}  // namespace

// Uses wait's default 60 s bound.
bool Recorder::wait_inbound(const std::string& text) const {
  return wait([&](const Recorder& r) { return contains(r.inbound(), text); });
}

bool Recorder::wait_log(const std::string& text) const {
  return wait([&](const Recorder& r) { return contains(r.log(), text); });
}

bool Recorder::wait_event(const std::string& text) const {
  return wait([&](const Recorder& r) { return contains(r.events(), text); });
}

// A set failure returns first, so nothing is recorded and respond is not called. The lock is
// released before respond, so respond may call back into this transport without deadlocking.
std::expected<void, std::string> ScriptedTransport::send(json message) {
  if (failure) return std::unexpected(*failure);
  {
    std::lock_guard guard(mutex_);
    sent_.push_back(dump_json(message));
  }
  if (respond) respond(message);
  return {};
}

// Only counts calls, so closes() shows how often the client closed it.
void ScriptedTransport::close() {
  std::lock_guard guard(mutex_);
  ++closes_;
}

void ScriptedTransport::set_protocol_version(const std::string& version) {
  std::lock_guard guard(mutex_);
  protocol_version_ = version;
}

std::vector<std::string> ScriptedTransport::sent() const {
  std::lock_guard guard(mutex_);
  return sent_;
}

std::string ScriptedTransport::protocol_version() const {
  std::lock_guard guard(mutex_);
  return protocol_version_;
}

int ScriptedTransport::closes() const {
  std::lock_guard guard(mutex_);
  return closes_;
}

// Members initialize in declaration order, so recorder exists before its event_callback is taken
// for shared.
ScriptedClient::ScriptedClient()
    : transport(std::make_shared<ScriptedTransport>()), shared(McpClientShared::create(recorder.event_callback())) {
  // The shared part learns of its transport before the client is built, in the same order
  // open_client uses.
  shared->set_transport(transport);
  client = std::make_shared<McpClient>(shared, transport);
}

// Bypasses the transport: handle_inbound runs on the caller's thread.
void ScriptedClient::deliver(const json& message) const { shared->handle_inbound(InboundMessage{message}); }

void ScriptedClient::answer_with(std::function<json(const json& request)> answer) {
  // The client is not held here, so releasing it still ends the transport.
  std::weak_ptr<McpClientShared> weak = shared;
  transport->respond = [weak, answer = std::move(answer)](const json& request) {
    // Notifications (no id) and replies (no method) get no answer.
    if (!request.contains("id") || !request.contains("method")) return;
    json reply = answer(request);
    auto target = weak.lock();
    // answer always runs; a null reply, or a client already released, sends nothing back.
    if (reply.is_null() || !target) return;
    // Overwrites whatever answer put there. Example: request {"id":7,"method":"ping"} and answer
    // {"result":{}} give {"result":{},"id":7,"jsonrpc":"2.0"}.
    reply["id"] = request["id"];
    reply["jsonrpc"] = "2.0";
    target->handle_inbound(InboundMessage{std::move(reply)});
  };
}

namespace {

// A client's shared part and the transport launched for it, or nothing (the
// test has failed then).
struct Launched {
  std::shared_ptr<McpClientShared> shared;
  std::shared_ptr<McpTransport> transport;
};
// The shared part is made first so its inbound handler can go to launch_transport; callers must
// still call set_transport. ADD_FAILURE marks the test failed without stopping it.
std::optional<Launched> launch_for_client(const LaunchSpec& spec, const Recorder& recorder,
                                          platform::ProcessGroups& groups, std::chrono::seconds call_timeout) {
  auto shared = McpClientShared::create(recorder.event_callback());
  auto transport = launch_transport(spec, shared->inbound_handler(), recorder.log_sink(), call_timeout, groups);
  if (!transport) {
    ADD_FAILURE() << "launch failed: " << transport.error();
    return std::nullopt;
  }
  return Launched{std::move(shared), std::move(*transport)};
}

}  // namespace

std::shared_ptr<McpClient> open_client(const LaunchSpec& spec, const Recorder& recorder,
                                       platform::ProcessGroups& groups, std::chrono::seconds call_timeout) {
  auto launched = launch_for_client(spec, recorder, groups, call_timeout);
  if (!launched) return nullptr;
  launched->shared->set_transport(launched->transport);
  return std::make_shared<McpClient>(std::move(launched->shared), std::move(launched->transport));
}

std::expected<void, std::string> WatchedTransport::send(json message) {
  // The default deadline is transport_send_timeout from now.
  return send_by(std::move(message), TransportClock::now() + transport_send_timeout);
}

std::expected<void, std::string> WatchedTransport::send_by(json message, TransportClock::time_point deadline) {
  // The copy is kept because message is moved on; only sends the inner transport accepted are
  // noted, so wait_sent counts those alone.
  const json copy = message;
  auto sent = inner_->send_by(std::move(message), deadline);
  if (sent) handed_on(copy);
  return sent;
}

void WatchedTransport::handed_on(const json& message) {
  {
    std::lock_guard guard(mutex_);
    const auto method = message.find("method");
    // Messages without a string method, such as responses, are noted as "".
    methods_.push_back(method != message.end() && method->is_string() ? method->get<std::string>() : "");
  }
  changed_.notify_all();
}

void WatchedTransport::close() {
  // The hook is taken out under the lock and run outside it, so it runs at most once and may
  // itself lock mutex_; it runs before the inner transport closes.
  std::function<void()> hook;
  {
    std::lock_guard guard(mutex_);
    hook = std::exchange(before_close_, nullptr);
  }
  if (hook) hook();
  inner_->close();
}

void WatchedTransport::before_close(std::function<void()> hook) {
  std::lock_guard guard(mutex_);
  before_close_ = std::move(hook);
}

bool WatchedTransport::wait_sent(const std::string& method, std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Rechecks the predicate after each handed-on message and gives up after 60 s; changed_ is
  // mutable so this const method can wait on it.
  return changed_.wait_for(lock, std::chrono::seconds(60),
                           [&] { return static_cast<std::size_t>(std::ranges::count(methods_, method)) >= count; });
}

WatchedClient open_watched_client(const LaunchSpec& spec, const Recorder& recorder, platform::ProcessGroups& groups,
                                  std::chrono::seconds call_timeout) {
  auto launched = launch_for_client(spec, recorder, groups, call_timeout);
  // On launch failure both pointers are null.
  if (!launched) return {};
  // Sends from the client and its shared part go through the wrapper, while inbound messages still
  // arrive straight from the inner transport's handler.
  auto watched = std::make_shared<WatchedTransport>(std::move(launched->transport));
  launched->shared->set_transport(watched);
  return {std::make_shared<McpClient>(std::move(launched->shared), watched), watched};
}

void PeerTest::SetUp() {
  platform::ignore_write_signals();
  // The baseline that TearDown waits to get back to.
  threads_at_start = thread_count();
}

// Waits up to wait_thread_count's default 30 s for the test's threads to end.
void PeerTest::TearDown() { EXPECT_TRUE(wait_thread_count(threads_at_start)); }

std::size_t entry_count(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  // The error_code overloads never throw: an unreadable folder gives 0, and a failed step ends the
  // count where it is.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

std::size_t thread_count() { return entry_count("/proc/self/task"); }

// The count includes the descriptor this listing itself holds open.
std::size_t descriptor_count() { return entry_count("/proc/self/fd"); }

bool wait_thread_count(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 10 ms; it checks the count before the deadline, so an already low count answers
  // true at once.
  while (thread_count() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vexlo::test
