// Restoring a chat backup: the store's side. Saves chats of about 50 KB
// through sessions_restore as the page sends them (calls of at most 1,000
// chats and what the bridge's 64 MiB message holds at 3 bytes a character)
// and compares the time with plain fsynced writes of the same documents in
// the same run, for 250, 500, 1,000 and 2,000 chats (the growth per
// doubling); then the old way (one session_save per chat) beside it. Each
// figure is the median of five rounds, the rounds of the restore and of the
// plain writes taken in turn. Prints the load average with them.
//
// First, the native side of a restore through the data tab: a backup of
// 1,000 chats (about 9 MB) read with file_open_text, the bucket listed
// before and after, and the page's documents restored with sessions_restore,
// each from the text of the call (as the app reads it) to its reply's text;
// beside them fsynced writes of the same documents in the same round, and
// each figure's ratio to them.
//
//   build/restore_bench             every figure
//   build/restore_bench data-tab    the data tab's figures only
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/wire.h"
#include "base/json.h"
#include "figures.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "support/test_env.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;
constexpr std::size_t call_sessions = 1'000;
// The bridge's 64 MiB message, less room for the call's members, at 3 bytes a character.
constexpr std::size_t call_chars = (64 * 1024 * 1024 - 64 * 1024) / 3;
// A session's members in the call besides its meta and document.
constexpr std::size_t entry_chars = 96;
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
// call_chars characters of documents, metas and their members each (counted
// in bytes here, which a document of ASCII text has as many of).
std::vector<json> restore_calls(const std::vector<json>& docs) {
  std::vector<json> calls;
  json sessions = json::array();
  std::size_t chars = 0;
  for (const json& doc : docs) {
    const std::size_t size = dump_json(doc).size() + dump_json(meta_of(doc)).size() + entry_chars;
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

// The data tab's restore: a backup of chats of six messages (about 9 KB
// each, as the page writes them) and the session documents the page makes
// of them.
json backup_message(int chat, int n) {
  const std::string at = "2026-01-01T00:00:00.000Z";
  json message = {
      {"id", "m" + std::to_string(chat) + "x" + std::to_string(n)},
      {"role", n % 2 == 0 ? "user" : "assistant"},
      {"content", (n % 2 == 0 ? "Soru " : "Yanıt ") + std::to_string(n) + ": " + repeat(words, n % 2 == 0 ? 4 : 32)},
      {"status", "complete"},
      {"createdAt", at}};
  if (n % 2 == 1) message["finish"] = "stop";
  return message;
}

json backup_chat(int chat) {
  json messages = json::array();
  for (int n = 0; n < 6; ++n) messages.push_back(backup_message(chat, n));
  return {{"id", "bench-" + std::to_string(chat)},
          {"title", "Sohbet " + std::to_string(chat)},
          {"createdAt", "2026-01-01T00:00:00.000Z"},
          {"updatedAt", "2026-01-01T00:05:00.000Z"},
          {"pinnedAt", nullptr},
          {"persona", nullptr},
          {"messages", std::move(messages)}};
}

// The page's session document of a backup chat: a turn per question with its
// answer, and the model's copy of them.
json session_of(const json& chat) {
  const std::int64_t at = 1'767'225'600'000;
  json turns = json::array();
  json api = json::array();
  const json& messages = chat["messages"];
  for (std::size_t n = 0; n + 1 < messages.size(); n += 2) {
    const std::string& prompt = messages[n]["content"].get_ref<const std::string&>();
    const std::string& answer = messages[n + 1]["content"].get_ref<const std::string&>();
    turns.push_back({{"id", "u" + std::to_string(n)},
                     {"prompt", prompt},
                     {"startedAt", at},
                     {"endedAt", at},
                     {"status", "done"},
                     {"blocks", json::array({{{"type", "text"}, {"id", "x" + std::to_string(n)}, {"text", answer}}})},
                     {"credits", 0},
                     {"changes", json::array()},
                     {"kind", "normal"},
                     {"ids", {{"user", messages[n]["id"]}, {"assistant", messages[n + 1]["id"]}}}});
    api.push_back({{"role", "user"}, {"content", prompt}});
    api.push_back({{"role", "assistant"}, {"content", answer}});
  }
  return {{"id", chat["id"]},
          {"mode", "chat"},
          {"title", chat["title"]},
          {"createdAt", at},
          {"updatedAt", at + 300'000},
          {"turns", std::move(turns)},
          {"api", std::move(api)},
          {"todos", json::array()},
          {"pendingNotes", json::array()},
          {"persona", nullptr},
          {"pinnedAt", nullptr}};
}

// One call as the page sends it: its text.
std::string call_text(std::int64_t id, const std::string& command, const json& args) {
  return dump_json(json{{"id", id}, {"cmd", command}, {"args", args}});
}

// The time in ms from handing `text` to the app (which reads it as the app
// reads the page's messages) to its reply, which must succeed.
double timed_call(test::TestApp& app, std::int64_t id, const std::string& text) {
  const auto start = Clock::now();
  handle_wire_text(text, app.managed(), app.host());
  const json reply = app.wait(id, std::chrono::minutes(10));
  const double ms = bench::ms_since(start);
  if (!reply.value("ok", false)) throw std::runtime_error("call failed: " + dump_json(reply).substr(0, 300));
  return ms;
}

std::string range_of(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.0f-%.0f", *low, *high);
  return text;
}

// The native side of a restore of 1,000 chats through the data tab, round
// after round in a fresh app: each command's time from its call's text to
// its reply, and fsynced writes of the same documents.
void data_tab_figures() {
  constexpr int chats = 1'000;
  test::TempDir dir;
  json conversations = json::array();
  std::vector<json> docs;
  for (int i = 0; i < chats; ++i) {
    conversations.push_back(backup_chat(i));
    docs.push_back(session_of(conversations.back()));
  }
  const std::string backup = dump_json(json{{"format", "chat-backup"},
                                            {"version", 2},
                                            {"exportedAt", "2026-01-01T00:00:00.000Z"},
                                            {"conversations", std::move(conversations)},
                                            {"personas", json::array()},
                                            {"settings", {{"customInstructions", nullptr}}}});
  const fs::path backup_path = dir.path() / "backup.json";
  if (!platform::write_file_synced(backup_path, backup)) throw std::runtime_error("cannot write the backup");
  std::vector<std::string> texts;
  std::size_t doc_bytes = 0;
  for (const json& doc : docs) {
    texts.push_back(dump_json(doc));
    doc_bytes += texts.back().size();
  }
  // The restore's calls as the page makes them, and their text.
  std::vector<std::string> restores;
  for (json args : restore_calls(docs))
    restores.push_back(call_text(10 + static_cast<std::int64_t>(restores.size()), "sessions_restore", args));
  const json list_args = {{"bucket", bucket}};

  std::printf(
      "the data tab's restore of %d chats (%.1f MB backup, %.1f MB of documents in %zu call(s)), natively, "
      "each command from its call's text to its reply's:\n",
      chats, static_cast<double>(backup.size()) / 1e6, static_cast<double>(doc_bytes) / 1e6, restores.size());
  std::vector<double> opened, listed, restored, total, written, ratios;
  for (int round = 0; round < rounds; ++round) {
    written.push_back(plain_writes_ms(texts));
    test::TestApp app;
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    dialogs->push(platform::ScriptedDialogs::choose(backup_path));
    app.managed().dialogs = dialogs;
    settle();
    opened.push_back(timed_call(app, 1, call_text(1, "file_open_text", json::object())));
    double lists = timed_call(app, 2, call_text(2, "sessions_list", list_args));
    double restore = 0;
    for (std::size_t i = 0; i < restores.size(); ++i)
      restore += timed_call(app, 10 + static_cast<std::int64_t>(i), restores[i]);
    lists += timed_call(app, 3, call_text(3, "sessions_list", list_args));
    listed.push_back(lists);
    restored.push_back(restore);
    total.push_back(opened.back() + lists + restore);
    ratios.push_back(total.back() / written.back());
  }
  const double plain = median_of(written);
  const auto line = [&](const char* what, const std::vector<double>& ms) {
    std::printf("  %-44s %6.0f ms (range %s; %.2fx the fsynced writes)\n", what, median_of(ms), range_of(ms).c_str(),
                median_of(ms) / plain);
  };
  line("file_open_text of the backup", opened);
  line("sessions_list, before and after", listed);
  line("sessions_restore", restored);
  line("the three together", total);
  std::printf("  %d fsynced writes of the documents            %6.0f ms (range %s)\n", chats, plain,
              range_of(written).c_str());
  std::printf("  ratio of the three together to the fsynced writes, per round: median %.2f, range %.2f-%.2f\n",
              median_of(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

// Prints every figure. A figure that cannot be had throws; main ends with
// it, and the temporary folders of the run are removed on the way.
void figures(bool data_tab_only) {
  std::printf("load average before: %s\n", load_average().c_str());
  data_tab_figures();
  if (data_tab_only) {
    std::printf("load average after: %s\n", load_average().c_str());
    return;
  }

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

int main(int argc, char** argv) {
  try {
    figures(argc > 1 && std::string_view(argv[1]) == "data-tab");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restore_bench: %s\n", e.what());
    return 1;
  }
}
