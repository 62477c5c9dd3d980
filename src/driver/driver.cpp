#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/assets.h"
#include "app/exit.h"
#include "app/setup.h"
#include "app/wire.h"
#include "driver/serve.h"
#include "platform/credentials.h"
#include "platform/headless_host.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/process.h"
#include "platform/single_instance.h"

namespace vexlo {
namespace {

// How long the end of input waits for outstanding replies.
constexpr auto drain_limit = std::chrono::seconds(5);

struct Driver {
  std::mutex mutex;
  std::condition_variable replied;
  long long outstanding = 0;
  std::shared_ptr<Managed> managed;
  std::shared_ptr<platform::DataFolderLock> data_folder;  // held until the process ends
};

void on_signal(int /*signal*/, void* context) {
  auto* driver = static_cast<Driver*>(context);
  exit_app(driver->managed.get(), 0);
}

}  // namespace

void run_driver(const std::vector<std::string>& args, DriverOptions driver_options) {
  platform::ignore_write_signals();
  static Driver driver;  // lives until the process ends; reached by the signal thread
  platform::handle_termination_signals(on_signal, &driver);

  SetupOptions options;
  options.args = args;
  options.update = std::move(driver_options.update);
  // "--memory-credentials": keep secrets in memory (browser tests without a
  // Secret Service).
  if (std::find(args.begin(), args.end(), "--memory-credentials") != args.end()) {
    options.credentials = std::make_shared<platform::MemoryCredentialStore>();
  }
  // Hot keys can be grabbed on an X display even without a window.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    (void)platform::open_default_display();
  }
  // The data folder is the app's: one program works on it at a time, so
  // that neither keeps the other's stored documents from it.
  if (auto data_dir = resolve_data_dir(); data_dir && driver_options.lock_data_folder) {
    auto claimed = platform::claim_data_folder(*data_dir);
    if (!claimed) {
      // Held by another program, or a lock that cannot be taken at all (a
      // folder or FIFO at the lock file's name, another user's folder).
      const bool in_use = claimed.error().kind == platform::InstanceError::Kind::data_in_use;
      std::fprintf(stderr, "vexlo-driver: the data folder %s %s: %s\n", data_dir->c_str(),
                   in_use ? "is in use" : "cannot be locked", claimed.error().cause.c_str());
      std::fflush(stderr);
      platform::terminate_process(1);
    }
    driver.data_folder = std::move(*claimed);
    options.data_folder = driver.data_folder;
  }
  auto managed = setup_app(options);
  if (!managed) {
    std::fprintf(stderr, "vexlo-driver: set-up failed: %s\n", managed.error().c_str());
    std::fflush(stderr);
    platform::terminate_process(1);
  }
  driver.managed = *managed;

  if (std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--serve") != args.end()) {
    run_serve(driver.managed, embedded_assets());
  }

  platform::HeadlessHost host(
      [](const json& message, const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (message["kind"] == "reply") {
          std::lock_guard guard(driver.mutex);
          --driver.outstanding;
          driver.replied.notify_all();
        }
      },
      /*record=*/false);

  // Standard input is read through the C++ stream alone (output goes through
  // stdio): unsynchronised, a line of tens of megabytes (a restore's call) is
  // read in a tenth of the time.
  std::ios::sync_with_stdio(false);
  std::thread reader([&host] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      {
        std::lock_guard guard(driver.mutex);
        ++driver.outstanding;
      }
      host.run_on_main([&host, line] { handle_wire_text(line, *driver.managed, host); });
    }
    std::unique_lock lock(driver.mutex);
    driver.replied.wait_for(lock, drain_limit, [] { return driver.outstanding <= 0; });
    lock.unlock();
    exit_app(driver.managed.get(), 0);
  });
  reader.detach();
  host.run_loop();
  exit_app(driver.managed.get(), 0);
}

}  // namespace vexlo
