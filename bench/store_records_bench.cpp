// The store's records at their largest: a delete that finishes a deletions
// record of 155,000 ids (just under its 1 MiB cap, as a crafted one can be),
// and a list that rebuilds an index that does not parse from 1,000 and
// 5,000 chats of about 2 KB. Each figure is the median of five rounds, in
// milliseconds, with the load average beside them.
//
//   build/store_records_bench
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "figures.h"
#include "support/crafted_records.h"
#include "support/test_env.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 5;

json call(test::TestApp& app, const std::string& cmd, const json& args) {
  const json reply = app.call(cmd, args, std::chrono::minutes(10));
  if (reply["ok"] != true) std::fprintf(stderr, "%s failed: %s\n", cmd.c_str(), reply.dump().c_str());
  return reply;
}

double delete_with_crafted_record() {
  test::TestApp app;
  const fs::path bucket = app.data_dir() / "sessions" / "b1";
  call(app, "session_save", {{"bucket", "b1"}, {"id", "gone"}, {"meta", json::object()}, {"data", {{"v", 1}}}});
  test::write_file(bucket / "index.deleting", json(test::crafted_deletion_ids()).dump());
  const auto start = Clock::now();
  call(app, "session_delete", {{"bucket", "b1"}, {"id", "gone"}});
  return bench::ms_since(start);
}

double rebuild(int chats) {
  test::TestApp app;
  const fs::path bucket = app.data_dir() / "sessions" / "b1";
  const std::string pad(2'000, 'x');
  for (int i = 0; i < chats; ++i) {
    test::write_file(bucket / ("c" + std::to_string(i) + ".json"),
                     json{{"title", "chat " + std::to_string(i)}, {"updatedAt", i}, {"text", pad}}.dump());
  }
  test::write_file(bucket / "index.json", "[{\"id\":\"c1\"},]");
  const auto start = Clock::now();
  call(app, "sessions_list", {{"bucket", "b1"}});
  return bench::ms_since(start);
}

double median_of(double (*run)()) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) ms.push_back(run());
  return bench::spread(ms).median;
}

}  // namespace

int main() {
  double load[3] = {};
  if (::getloadavg(load, 3) < 0) load[0] = -1;
  std::printf("load average %.2f\n", load[0]);
  std::printf("delete finishing a deletions record of 155,000 ids: %.0f ms\n", median_of(delete_with_crafted_record));
  std::printf("list rebuilding the index from 1,000 chats: %.0f ms\n", median_of([] { return rebuild(1'000); }));
  std::printf("list rebuilding the index from 5,000 chats: %.0f ms\n", median_of([] { return rebuild(5'000); }));
}
