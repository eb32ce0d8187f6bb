// corvane-invoke NAME JSON [NAME JSON ...] [--hold SECONDS]
// Runs the back end on the headless desktop in this process, calls the commands in turn as
// the page would, prints each answer as one line of JSON (a rejection as `error "text"`),
// writes each event to standard error as `event NAME PAYLOAD`, and exits 0 when every call
// answered a value.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_table.h"
#include "lib/app.h"
#include "lib/test_settings.h"
#include "platform/headless/headless_desktop.h"

namespace {
// One line of JSON text whatever the bytes: stray ones become U+FFFD.
std::string json_line(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int usage() {
  std::cerr << "usage: corvane-invoke NAME JSON [NAME JSON ...] [--hold SECONDS]\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> calls;
  double hold = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--hold") {
      if (i + 1 >= argc) return usage();
      hold = std::atof(argv[++i]);
      continue;
    }
    if (i + 1 >= argc) return usage();
    calls.emplace_back(a, argv[++i]);
  }
  if (calls.empty() && hold <= 0) return usage();
  // A driven run (CORVANE_AUTOMATION=1) may point the services at local servers, as the program does.
  if (auto applied = corvane::apply_test_settings_from_environment(); !applied) {
    std::cerr << "corvane-invoke: " << applied.error() << std::endl;
    return 2;
  }

  std::mutex out_mutex;
  corvane::platform::HeadlessOptions options;
  options.on_event = [&](const std::string& name, const std::string& payload) {
    std::lock_guard lock(out_mutex);
    std::cerr << "event " << name << " " << payload << std::endl;
  };
  corvane::platform::HeadlessDesktop desktop(options);
  static const corvane::context::AssetTable no_assets{};
  int run_code = 0;
  std::thread loop([&] { run_code = corvane::run_with(desktop, no_assets); });
  if (!desktop.wait_ready()) {
    loop.join();
    return run_code == 0 ? 1 : run_code;
  }

  bool all_ok = true;
  for (const auto& [name, args] : calls) {
    auto parsed = nlohmann::json::parse(args, nullptr, false);
    if (parsed.is_discarded()) {
      std::lock_guard lock(out_mutex);
      std::cout << "error " << json_line("argument is not JSON: " + args) << std::endl;
      all_ok = false;
      continue;
    }
    auto reply = desktop.call(name, parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "main",
                              std::chrono::hours(1));
    std::lock_guard lock(out_mutex);
    if (reply.ok) {
      std::cout << reply.body << std::endl;
    } else {
      std::cout << "error " << json_line(reply.body) << std::endl;
      all_ok = false;
    }
  }
  if (hold > 0) std::this_thread::sleep_for(std::chrono::duration<double>(hold));
  desktop.exit(0);
  loop.join();
  std::fflush(stdout);
  // Background threads (balance check, gateway) end with the process.
  std::_Exit(all_ok ? 0 : 1);
}
