// update_install of a 256 MiB release from the fake service over HTTPS,
// against curl reading the same file to /dev/null; the peak memory growth of
// the install against the file's size, with a Content-Length and in chunked
// encoding without one; and the time to verify an "ED"
// (prehashed) and an "Ed" (legacy) minisign signature of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "command/managed.h"
#include "support/update_fixture.h"
#include "update/minisign.h"

using namespace vexlo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t file_bytes = 268'435'456;
constexpr int rounds = 3;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A /proc/self/status figure in bytes ("VmRSS", "VmHWM").
long long status_bytes(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atoll(line.c_str() + std::string(name).size() + 1) * 1024;
  }
  return 0;
}

// Starts a new peak of the resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double best(const std::vector<double>& seconds) { return *std::min_element(seconds.begin(), seconds.end()); }

}  // namespace

int main() {
  test::UpdateBed bed;
  const auto file = bed.keys.dir() / "big.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    for (std::size_t written = 0; written < file_bytes; written += block.size()) {
      for (std::size_t i = 0; i < block.size(); i += 8) {
        const std::uint64_t r = random();
        std::memcpy(block.data() + i, &r, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const std::string prehashed = bed.keys.sign(file, "version:0.5.0");
  const std::string legacy = bed.keys.sign(file, "version:0.5.0", /*legacy=*/true);
  const double mib = static_cast<double>(file_bytes) / 1048576.0;

  // curl to /dev/null.
  std::vector<double> curl;
  const std::string command = "curl -sS --noproxy '*' --cacert '" + (bed.keys.dir() / "ca.pem").string() +
                              "' -o /dev/null " + bed.url("/dl/big.bin");
  for (int i = 0; i < rounds; ++i) {
    bed.serve("/dl/big.bin", file);
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curl.push_back(seconds_since(start));
  }

  // update_install, after one check.
  UpdateSettings settings = bed.settings();
  settings.download_timeout = std::chrono::seconds(900);
  bed.use(settings);
  bed.manifest(test::UpdateBed::release("0.5.0", bed.url("/dl/big.bin"), prehashed));
  if (test::ok_value(bed.app.call("update_check"))["available"] != true) return 1;
  // Each round: the time and the peak growth of the resident set.
  int channel = 0;
  const auto install_rounds = [&](const json& file_options, std::vector<double>& seconds, long long& growth) {
    for (int i = 0; i < rounds; ++i) {
      bed.serve("/dl/big.bin", file, file_options);
      const long long before = status_bytes("VmRSS");
      reset_peak();
      const auto start = Clock::now();
      const json reply =
          bed.app.call("update_install", {{"onEvent", {{"__channel", ++channel}}}}, std::chrono::seconds(900));
      seconds.push_back(seconds_since(start));
      if (test::ok_value(reply) != "verified") {
        std::fprintf(stderr, "update_install: %s\n", reply.dump().c_str());
        std::exit(1);
      }
      growth = std::max(growth, status_bytes("VmHWM") - before);
    }
  };
  std::vector<double> install;
  long long growth = 0;
  install_rounds(json::object(), install, growth);
  // The same file in chunked encoding: no length is known in advance.
  std::vector<double> chunked;
  long long chunked_growth = 0;
  install_rounds(json{{"chunked", true}}, chunked, chunked_growth);

  // Verification alone.
  std::string data;
  {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto verify = [&](const std::string& signature) {
    std::vector<double> seconds;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      if (!verify_minisign(data, signature, settings.public_key, "0.5.0")) std::exit(1);
      seconds.push_back(seconds_since(start));
    }
    return best(seconds);
  };
  const double ed_prehashed = verify(prehashed);
  const double ed_legacy = verify(legacy);

  std::printf("release of %.0f MiB over HTTPS from the fake service (best of %d)\n", mib, rounds);
  std::printf("curl to /dev/null: %.2f s, %.0f MiB/s\n", best(curl), mib / best(curl));
  std::printf("update_install (download, verify, drop): %.2f s, %.0f MiB/s, %.0f%% of curl's throughput\n",
              best(install), mib / best(install), 100.0 * best(curl) / best(install));
  const auto print_growth = [&](const char* what, long long bytes) {
    std::printf("peak memory growth during update_install%s: %.0f MiB, %.2f x the file\n", what,
                static_cast<double>(bytes) / 1048576.0, static_cast<double>(bytes) / static_cast<double>(file_bytes));
  };
  print_growth("", growth);
  std::printf("update_install without a length (chunked): %.2f s, %.0f MiB/s\n", best(chunked), mib / best(chunked));
  print_growth(" without a length (chunked)", chunked_growth);
  std::printf("verify \"ED\" (BLAKE2b-512 prehash): %.0f ms, %.0f MiB/s\n", 1e3 * ed_prehashed, mib / ed_prehashed);
  std::printf("verify \"Ed\" (legacy, whole file): %.0f ms, %.0f MiB/s\n", 1e3 * ed_legacy, mib / ed_legacy);
  return 0;
}
