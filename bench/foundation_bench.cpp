// Figures for the shared pieces every command goes through: the incremental
// UTF-8 decoder, the JSON document writer and reader, and one routed call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/setup.h"
#include "app/wire.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/headless_host.h"
#include "store/json_file.h"

namespace {
using vexlo::json;

// Appends the same line, which mixes two-, three- and four-byte UTF-8 characters with ASCII, until
// the string holds at least `bytes`. The result can therefore overshoot by up to one line.
std::string sample_text(std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "output line çğış € 𝄞 0123456789\n";
  return s;
}

void BM_DecodeChunks(benchmark::State& state) {
  const std::string text = sample_text(1 << 20);
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::string pending;
    std::size_t produced = 0;
    // Feeds the 1 MiB text in slices of range(0) bytes. With 61-byte slices, many cuts fall inside
    // a multibyte character, so the bytes carried in `pending` from one call to the next get
    // exercised. With 65536-byte slices, the run mostly measures whole stretches of text.
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      produced += vexlo::decode_utf8_chunk(pending, std::string_view(text).substr(at, chunk)).size();
    }
    // The flush returns whatever incomplete sequence is still held in `pending` after the last
    // slice, so `produced` covers the whole input.
    produced += vexlo::flush_utf8_decoder(pending).size();
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeChunks)->Arg(61)->Arg(4096)->Arg(65536);

// Messages alternate user and assistant, starting with user at index 0. Each holds at least 2000
// bytes of sample text, so 1000 messages make a document of roughly 2 MB.
json session_like(std::size_t messages) {
  json doc = {{"id", "s1"}, {"title", "Bench"}, {"messages", json::array()}};
  for (std::size_t i = 0; i < messages; ++i) {
    doc["messages"].push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", sample_text(2000)}});
  }
  return doc;
}

void BM_WriteDocument(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vexlo-bench-write";
  std::filesystem::create_directories(dir);
  vexlo::PathLocks locks;
  const json doc = session_like(static_cast<std::size_t>(state.range(0)));
  // The serialized size is taken once, outside the loop, and is used only for the bytes-per-second
  // figure.
  const auto bytes = vexlo::dump_json(doc).size();
  for (auto _ : state) {
    // Every iteration rewrites the same path, held to the session size cap. A failed write marks
    // the benchmark as skipped.
    auto r = vexlo::write_json_file(locks, dir / "doc.json", doc, vexlo::session_cap_bytes);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteDocument)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vexlo-bench-read";
  std::filesystem::create_directories(dir);
  vexlo::PathLocks locks;
  const json doc = session_like(static_cast<std::size_t>(state.range(0)));
  (void)vexlo::write_json_file(locks, dir / "doc.json", doc, vexlo::session_cap_bytes);
  for (auto _ : state) benchmark::DoNotOptimize(vexlo::read_json_file(dir / "doc.json"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vexlo::dump_json(doc).size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadDocument)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RoutedSyncCall(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vexlo-bench-route";
  // Points the app's data directory at a temporary folder before setup, so the routed call runs
  // against a fresh store. That folder is removed at the end.
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  auto managed = vexlo::setup_app({{"bench"}});
  if (!managed) {
    state.SkipWithError(managed.error().c_str());
    return;
  }
  // With no sink and no record, each reply is dropped. Each iteration therefore times parsing the
  // line and routing a read of a key that was never written.
  vexlo::platform::HeadlessHost host(nullptr, /*record=*/false);
  const std::string line = R"({"id":1,"cmd":"local_doc_read","args":{"key":"missing-doc"}})";
  for (auto _ : state) vexlo::handle_wire_text(line, **managed, host);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RoutedSyncCall);

}  // namespace
