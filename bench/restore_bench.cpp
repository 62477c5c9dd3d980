// Restoring a chat backup: the store's side. Saves chats of about 50 KB
// through sessions_restore as the page sends them (calls of at most 1,000
// chats and 16 Mi characters) and compares the time with plain fsynced
// writes of the same documents in the same run, for 250, 500, 1,000 and 2,000
// chats (the growth per doubling); then the old way (one session_save per
// chat) beside it. Each figure is the median of five rounds, the rounds of
// the restore and of the plain writes taken in turn. Prints the load average
// with them.
//
//   build/restore_bench
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/wire.h"
#include "base/json.h"
#include "figures.h"
#include "platform/fs.h"
#include "support/test_env.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;
constexpr std::size_t call_sessions = 1'000;
constexpr std::size_t call_chars = 16 * 1024 * 1024;
constexpr std::string_view bucket = "ubench000-chat";

const std::string words = "Bu bir deneme cümlesi, lorem ipsum dolor sit amet; çalışma planı ve öneriler. ";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A chat of 20 turns, about 40 KB as a stored session.
json chat(int index) {
  const std::string id = "chat-" + std::to_string(index);
  const std::int64_t created = 1'700'000'000'000 + index;
  json turns = json::array();
  json api = json::array();
  for (int i = 0; i < 20; ++i) {
    const std::int64_t at = created + i * 60'000;
    const std::string prompt = "Soru " + std::to_string(i) + ": " + repeat(words, 2);
    const std::string answer = repeat(words, 11);
    turns.push_back({{"id", "u" + std::to_string(index) + "x" + std::to_string(i)},
                     {"prompt", prompt},
                     {"startedAt", at},
                     {"endedAt", at + 5'000},
                     {"status", "done"},
                     {"blocks", json::array({{{"type", "reasoning"},
                                              {"id", "r" + std::to_string(i)},
                                              {"text", "düşünüyorum"},
                                              {"startedAt", at},
                                              {"ms", 1'200}},
                                             {{"type", "text"}, {"id", "x" + std::to_string(i)}, {"text", answer}}})},
                     {"credits", 1},
                     {"changes", json::array()},
                     {"kind", "normal"}});
    api.push_back({{"role", "user"}, {"content", prompt}});
    api.push_back({{"role", "assistant"}, {"content", answer}});
  }
  return {{"id", id},
          {"mode", "chat"},
          {"title", "Sohbet " + std::to_string(index)},
          {"createdAt", created},
          {"updatedAt", created + 20 * 60'000},
          {"turns", turns},
          {"api", api},
          {"persona", nullptr},
          {"pinnedAt", nullptr}};
}

json meta_of(const json& doc) {
  return {{"id", doc["id"]},
          {"title", doc["title"]},
          {"mode", "chat"},
          {"updatedAt", doc["updatedAt"]},
          {"createdAt", doc["createdAt"]},
          {"turnCount", doc["turns"].size()}};
}

std::vector<json> chats(int count) {
  std::vector<json> docs;
  docs.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) docs.push_back(chat(i));
  return docs;
}

// The calls the page makes for `docs`: at most call_sessions chats and
// call_chars characters of document text each.
std::vector<json> restore_calls(const std::vector<json>& docs) {
  std::vector<json> calls;
  json sessions = json::array();
  std::size_t chars = 0;
  for (const json& doc : docs) {
    const std::size_t size = dump_json(doc).size();
    if (!sessions.empty() && (sessions.size() == call_sessions || chars + size > call_chars)) {
      calls.push_back({{"bucket", bucket}, {"sessions", std::move(sessions)}});
      sessions = json::array();
      chars = 0;
    }
    sessions.push_back({{"id", doc["id"]}, {"meta", meta_of(doc)}, {"data", doc}});
    chars += size;
  }
  if (!sessions.empty()) calls.push_back({{"bucket", bucket}, {"sessions", std::move(sessions)}});
  return calls;
}

// Starts a timed part with nothing of earlier parts still waiting to be
// written back: each part pays for its own writes only.
void settle() { ::sync(); }

// A fresh app's time for `calls` of `command`, in ms.
double time_calls(const std::string& command, const std::vector<json>& calls) {
  test::TestApp app;
  settle();
  const auto start = Clock::now();
  for (const json& args : calls) {
    const json reply = app.call(command, args, std::chrono::minutes(10));
    if (!reply.value("ok", false)) throw std::runtime_error(command + " failed: " + dump_json(reply).substr(0, 300));
  }
  return bench::ms_since(start);
}

double restore_ms(const std::vector<json>& docs) { return time_calls("sessions_restore", restore_calls(docs)); }

double session_saves_ms(const std::vector<json>& docs) {
  std::vector<json> calls;
  for (const json& doc : docs)
    calls.push_back({{"bucket", bucket}, {"id", doc["id"]}, {"meta", meta_of(doc)}, {"data", doc}});
  return time_calls("session_save", calls);
}

// The same documents' texts, each written to a file of its own and flushed
// to the disk (no temporary file, no index), in ms.
double plain_writes_ms(const std::vector<std::string>& texts) {
  test::TempDir dir;
  settle();
  const auto start = Clock::now();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!platform::write_file_synced(dir.path() / ("chat-" + std::to_string(i) + ".json"), texts[i])) {
      throw std::runtime_error("a plain write failed");
    }
  }
  return bench::ms_since(start);
}

double median_of(std::vector<double> values) { return bench::spread(std::move(values)).median; }

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Prints every figure. A figure that cannot be had throws; main ends with
// it, and the temporary folders of the run are removed on the way.
void figures() {
  std::printf("load average before: %s\n", load_average().c_str());

  // Side by side for each count: the restore, and plain fsynced writes of the
  // same documents just before it, round after round; medians, and the
  // median of the rounds' ratios.
  double previous = 0;
  double previous_plain = 0;
  double thousand_restore = 0;
  for (const int count : {250, 500, 1'000, 2'000}) {
    const std::vector<json> docs = chats(count);
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (const json& doc : docs) {
      texts.push_back(dump_json(doc));
      bytes += texts.back().size();
    }
    std::vector<double> restored, written, ratios;
    for (int round = 0; round < rounds; ++round) {
      written.push_back(plain_writes_ms(texts));
      restored.push_back(restore_ms(docs));
      ratios.push_back(restored.back() / written.back());
    }
    const double restore = median_of(restored);
    const double plain = median_of(written);
    std::printf("%5d chats (%.1f MB): sessions_restore %6.0f ms (%.2f ms a chat", count,
                static_cast<double>(bytes) / 1e6, restore, restore / count);
    if (previous > 0) std::printf(", %.2fx the time of half as many", restore / previous);
    std::printf("); %d fsynced writes %6.0f ms (%.2f ms a write", count, plain, plain / count);
    if (previous_plain > 0) std::printf(", %.2fx", plain / previous_plain);
    std::printf("); ratio %.2f\n", median_of(ratios));
    if (count == 1'000) {
      thousand_restore = restore;
      std::printf("ratio restore / fsynced writes for 1,000 chats: %.2f (goal: at most 2)\n", median_of(ratios));
      // Before the command runs, the app reads the calls' JSON text.
      std::vector<std::string> call_texts;
      for (const json& args : restore_calls(docs)) {
        call_texts.push_back(dump_json(json{{"id", 1}, {"cmd", "sessions_restore"}, {"args", args}}));
      }
      const auto start = Clock::now();
      for (const auto& text : call_texts) {
        if (!parse_json(text, wire_max_depth)) throw std::runtime_error("a call's text does not read back");
      }
      std::printf("reading the JSON text of those calls beforehand (the app's wire, not timed above): %.0f ms\n",
                  bench::ms_since(start));
    }
    previous = restore;
    previous_plain = plain;
  }

  // The old way, once: one session_save per chat rewrites the index each time.
  const double saves = session_saves_ms(chats(1'000));
  std::printf("the old way, 1,000 session_save calls of the same documents: %.0f ms (%.2fx the restore)\n", saves,
              saves / thousand_restore);
  std::printf("load average after: %s\n", load_average().c_str());
}

}  // namespace

int main() {
  try {
    figures();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restore_bench: %s\n", e.what());
    return 1;
  }
}
