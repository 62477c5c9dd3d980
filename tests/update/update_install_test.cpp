// update_install and update_cancel against the fake service over HTTPS:
// the messages, verification with minisign signatures, cancel, the size cap,
// and that nothing downloaded is written or run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "app/command_table.h"
#include "app/page_work.h"
#include "base/base64.h"
#include "command/managed.h"
#include "command/router.h"
#include "support/update_fixture.h"
#include "update/update_state.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<json>;

json started(json total) { return {{"kind", "started"}, {"total", total}}; }
json progress(std::uint64_t downloaded, json total) {
  return {{"kind", "progress"}, {"downloaded", downloaded}, {"total", total}};
}
const json verified{{"kind", "verified"}};

// Every file under `dir`.
std::set<std::string> files_under(const fs::path& dir) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    files.insert(it->path().string());
  }
  return files;
}

// The process ids whose parent is this process.
std::set<std::string> child_processes() {
  std::set<std::string> children;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // "pid (name) state ppid ..."
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) children.insert(entry.path().filename().string());
  }
  return children;
}

bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class UpdateInstall : public ::testing::Test {
 protected:
  UpdateInstall() : release(write_release(bed.keys.dir() / "app.bin", std::string(1000, 'r'))) {}

  // A check that finds 0.5.0 at `path`, signed as `signature`.
  void check_release(const std::string& signature, const std::string& path = "/dl/app.bin",
                     const std::string& version = "0.5.0") {
    bed.service.control("clear");
    bed.manifest(UpdateBed::release(version, bed.url(path), signature));
    ASSERT_EQ(ok_value(bed.app.call("update_check"))["available"], true);
  }
  std::string sign(const std::string& comment = "version:0.5.0", bool legacy = false, const std::string& key = "key") {
    return bed.keys.sign(release, comment, legacy, key);
  }

  // Starts update_install; its call id and channel.
  std::pair<std::int64_t, std::int64_t> start() {
    const std::int64_t channel = next_channel_++;
    return {bed.app.send("update_install", {{"onEvent", {{"__channel", channel}}}}), channel};
  }
  // The reply and the channel's messages, each of which came before it.
  std::pair<json, Messages> finish(std::pair<std::int64_t, std::int64_t> call) {
    const json reply = bed.app.wait(call.first);
    Messages messages;
    bool replied = false;
    for (const auto& m : bed.app.host().messages()) {
      if (m["kind"] == "reply" && m["id"] == call.first) replied = true;
      if (m["kind"] == "channel" && m["channel"] == call.second) {
        EXPECT_FALSE(replied) << "a message after the reply: " << m.dump();
        messages.push_back(m["message"]);
      }
    }
    return {reply, messages};
  }
  std::pair<json, Messages> install() { return finish(start()); }
  UpdateState& state() { return *bed.app.managed().update; }

  UpdateBed bed;
  fs::path release;
  std::int64_t next_channel_ = 1;
};

TEST_F(UpdateInstall, OneChunkVerifiesWithEitherAlgorithm) {
  ScopedEnv tmp("TMPDIR", (bed.app.root() / "tmp").string());
  fs::create_directories(bed.app.root() / "tmp");
  const auto files = files_under(bed.app.root());
  const auto children = child_processes();
  for (bool legacy : {false, true}) {
    check_release(sign("version:0.5.0", legacy));
    bed.serve("/dl/app.bin", release);
    const auto [reply, messages] = install();
    EXPECT_EQ(ok_value(reply), "verified") << legacy;
    EXPECT_EQ(messages, (Messages{started(1000), progress(1000, 1000), verified})) << legacy;
    EXPECT_FALSE(state().installing);
    ASSERT_TRUE(state().pending()) << "the release stays pending";
  }
  const json request = bed.service.requests().back();
  EXPECT_EQ(request["path"], "/dl/app.bin");
  EXPECT_EQ(request["headers"]["accept"], "application/octet-stream");
  EXPECT_FALSE(request["headers"].contains("accept-encoding"));
  // Nothing was written anywhere, and no process started.
  EXPECT_EQ(files_under(bed.app.root()), files);
  EXPECT_EQ(child_processes(), children);
}

// The messages reach the page with `kind` first and then their other
// members in their documented order.
TEST_F(UpdateInstall, MessagesKeepTheirMemberOrderOnTheWire) {
  check_release(sign());
  bed.serve("/dl/app.bin", release);
  const auto call = start();
  ok_value(bed.app.wait(call.first));
  const std::string prefix = R"({"channel":)" + std::to_string(call.second) + R"(,"kind":"channel","message":)";
  std::vector<std::string> messages;
  for (const auto& line : bed.app.host().lines()) {
    if (line.starts_with(prefix)) messages.push_back(line.substr(prefix.size()));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{R"({"kind":"started","total":1000}})",
                                                R"({"kind":"progress","downloaded":1000,"total":1000}})",
                                                R"({"kind":"verified"}})"}));
}

TEST_F(UpdateInstall, SignatureFailures) {
  std::string flipped = read_file(release);
  flipped[999] = 'R';
  const fs::path other_file = write_release(bed.keys.dir() / "flipped.bin", flipped);
  const std::string good = sign();
  const std::string file = *base64_decode(good);
  const auto comment_at = file.find("\ntrusted comment: ") + 1;
  std::string edited = file;
  edited.replace(comment_at, file.find('\n', comment_at) - comment_at, "trusted comment: version:0.5.0 edited");
  struct Case {
    const char* name;
    std::string signature;
    fs::path served;
  };
  const Case cases[] = {
      {"a flipped byte", good, other_file},
      {"another key", sign("version:0.5.0", false, "other"), release},
      {"an edited trusted comment", base64_encode(edited), release},
      {"no version", sign("timestamp:1"), release},
      {"another version", sign("version:0.4.9"), release},
      {"not a signature", "c2ln", release},
  };
  for (const auto& c : cases) {
    check_release(c.signature);
    bed.serve("/dl/app.bin", c.served);
    const auto [reply, messages] = install();
    EXPECT_EQ(err_value(reply)["code"], "signature") << c.name << ": " << reply.dump();
    // Only a file that does not match is downloaded at all: a signature that
    // cannot fit any file is refused first.
    const bool downloaded = c.served != release;
    EXPECT_EQ(messages, (downloaded ? Messages{started(1000), progress(1000, 1000)} : Messages{})) << c.name;
    EXPECT_EQ(bed.service.requests().back()["path"], downloaded ? "/dl/app.bin" : "/downloads/latest.json") << c.name;
    EXPECT_FALSE(state().installing) << c.name;
  }
}

TEST_F(UpdateInstall, DownloadFailures) {
  const std::string sig = sign();
  const auto port = std::to_string(bed.service.port());
  struct Case {
    const char* name;
    std::string path;  // in the manifest
    json script;       // the download's reply
    json error;        // code, and message when not null
  };
  const Case cases[] = {
      {"not found",
       "/dl/app.bin",
       {{"path", "/dl/app.bin"}, {"status", 404}},
       {{"code", "network"}, {"message", "Download request failed with status: 404"}}},
      {"a plain-http address", "http://127.0.0.1:" + port + "/dl/app.bin", nullptr, {{"code", "insecure"}}},
      {"a redirect to plain http",
       "/dl/app.bin",
       {{"path", "/dl/app.bin"}, {"status", 307}, {"headers", {{"location", "http://127.0.0.1:" + port + "/x"}}}},
       {{"code", "insecure"}}},
      {"a body shorter than its Content-Length",
       "/dl/app.bin",
       {{"path", "/dl/app.bin"}, {"file", release.string()}, {"content_length", 1001}},
       {{"code", "network"}}},
      {"a reset in the body",
       "/dl/app.bin",
       {{"path", "/dl/app.bin"},
        {"headers", {{"content-length", "1000"}}},
        {"chunked", false},
        {"parts", {std::string(10, 'r'), {{"reset", true}}}}},
       {{"code", "network"}}},
  };
  for (const auto& c : cases) {
    check_release(sig, c.path.starts_with("/") ? c.path : "/unused");
    if (!c.path.starts_with("/")) {
      // The manifest names the address itself.
      bed.service.control("clear");
      bed.manifest(UpdateBed::release("0.5.0", c.path, sig));
      ASSERT_EQ(ok_value(bed.app.call("update_check"))["available"], true);
    }
    if (!c.script.is_null()) bed.service.script(c.script);
    const json e = err_value(install().first);
    EXPECT_EQ(e["code"], c.error["code"]) << c.name << ": " << e.dump();
    if (c.error.contains("message")) {
      EXPECT_EQ(e["message"], c.error["message"]) << c.name;
    }
    EXPECT_FALSE(state().installing) << c.name;
  }
  // A redirect over https is followed.
  check_release(sig);
  bed.service.script({{"path", "/dl/app.bin"}, {"status", 302}, {"headers", {{"location", "/dl/moved.bin"}}}});
  bed.serve("/dl/moved.bin", release);
  EXPECT_EQ(ok_value(install().first), "verified");
}

// The cap (a short one here) is refused before the body when the reply states
// more, and the body is cut off at once when it grows past it.
TEST_F(UpdateInstall, SizeCap) {
  UpdateSettings s = bed.settings();
  s.max_download_bytes = 999;
  bed.use(s);
  const fs::path big = write_release(bed.keys.dir() / "big.bin", std::string(4'000'000, 'b'));
  check_release(sign());

  bed.serve("/dl/app.bin", release);  // Content-Length 1000
  auto [reply, messages] = install();
  EXPECT_EQ(err_value(reply)["code"], "network");
  EXPECT_TRUE(messages.empty()) << "refused before the body";

  bed.serve("/dl/app.bin", big, {{"content_length", nullptr}, {"chunk", 500}, {"interval_ms", 1}});
  std::tie(reply, messages) = install();
  EXPECT_EQ(err_value(reply)["code"], "network");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), started(nullptr));
  for (const auto& m : messages) {
    if (m["kind"] == "progress") {
      EXPECT_LE(m["downloaded"].get<std::uint64_t>(), 999u);
    }
  }
  EXPECT_FALSE(state().installing);

  // At the cap exactly, without a Content-Length.
  s.max_download_bytes = 1000;
  bed.use(s);
  check_release(sign());
  bed.serve("/dl/app.bin", release, {{"content_length", nullptr}});
  std::tie(reply, messages) = install();
  EXPECT_EQ(ok_value(reply), "verified");
  EXPECT_EQ(messages.front(), started(nullptr));
}

TEST_F(UpdateInstall, CancelBusyAndRepeat) {
  check_release(sign());
  // 370 of 1,000 bytes, then a long stall.
  bed.serve("/dl/app.bin", release, {{"chunk", 370}, {"interval_ms", 60'000}});
  const auto first = start();
  ASSERT_TRUE(wait_until([&] { return bed.app.host().channel_messages(first.second).size() == 2; }));

  // A second install meanwhile is refused; the first goes on.
  EXPECT_EQ(err_value(install().first),
            (json{{"code", "busy"}, {"message", "An update is already being downloaded."}}));
  EXPECT_TRUE(state().installing);

  EXPECT_EQ(ok_value(bed.app.call("update_cancel")), nullptr);
  const auto [reply, messages] = finish(first);
  EXPECT_EQ(ok_value(reply), "cancelled");
  EXPECT_EQ(messages, (Messages{started(1000), progress(370, 1000)}));
  EXPECT_FALSE(state().installing);

  // The same release again at once, without a check.
  const auto manifest_requests = bed.service.requests().size();
  bed.serve("/dl/app.bin", release);
  EXPECT_EQ(ok_value(install().first), "verified");
  const json requests = bed.service.requests();
  ASSERT_EQ(requests.size(), manifest_requests + 1);
  EXPECT_EQ(requests.back()["path"], "/dl/app.bin");

  // A cancel with nothing under way answers null and changes nothing.
  EXPECT_EQ(ok_value(bed.app.call("update_cancel")), nullptr);
  bed.serve("/dl/app.bin", release);
  EXPECT_EQ(ok_value(install().first), "verified");
}

// The page that started a download went (its process ended): the download
// ends as the page's cancel ends it, unheard, and the page loaded after it
// checks and installs at once instead of hearing "busy" until the download's
// time is up. One the gone page sent that starts only after it went ends at
// once too.
TEST_F(UpdateInstall, APageGoneEndsItsDownload) {
  check_release(sign());
  // 370 of 1,000 bytes, then a long stall.
  bed.serve("/dl/app.bin", release, {{"chunk", 370}, {"interval_ms", 60'000}});
  const auto first = start();
  ASSERT_TRUE(wait_until([&] { return bed.app.host().channel_messages(first.second).size() == 2; }));

  bed.app.host().page_gone();
  stop_page_work(bed.app.managed());
  ASSERT_TRUE(wait_until([&] { return !state().installing.load(); })) << "the download outlived its page";
  check_release(sign());
  bed.serve("/dl/app.bin", release);
  EXPECT_EQ(ok_value(install().first), "verified");

  // Sent by the page that went, started after: it ends at once.
  bed.serve("/dl/app.bin", release, {{"chunk", 370}, {"interval_ms", 60'000}});
  Invocation late{"update_install",
                  {{"onEvent", {{"__channel", 99}}}},
                  bed.app.managed(),
                  bed.app.host(),
                  bed.app.host().page() - 1};
  const auto answer = find_command("update_install")->handler(late);
  ASSERT_TRUE(answer.has_value()) << answer.error().dump();
  EXPECT_EQ(*answer, "cancelled");
  EXPECT_FALSE(state().installing);
}

TEST_F(UpdateInstall, NothingPending) {
  EXPECT_EQ(err_value(install().first),
            (json{{"code", "no_update"}, {"message", "No update to install. Check for updates first."}}));
  EXPECT_FALSE(state().installing);
  // The check that follows is not refused as busy.
  bed.manifest({{"version", "0.4.0"}});
  EXPECT_EQ(ok_value(bed.app.call("update_check"))["available"], false);
}

}  // namespace
}  // namespace vexlo::test
