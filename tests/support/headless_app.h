#pragma once
// The whole back end on the headless desktop, running on a thread of its own.
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "context/asset_table.h"
#include "lib/app_handle.h"
#include "platform/headless/headless_desktop.h"

namespace corvane::testing {

const context::AssetTable& empty_asset_table();

class HeadlessApp {
 public:
  explicit HeadlessApp(platform::HeadlessOptions options = {},
                       const context::AssetTable& assets = empty_asset_table());
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  bool ready() const { return ready_; }
  platform::HeadlessDesktop& desktop() { return desktop_; }
  const AppHandle& handle() const { return handle_; }

  // Calls a command as the page would: the answer value, or the error text in `error`.
  platform::Reply call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                       const std::string& window = "main");
  // The answer's JSON value; fails the test when the call was rejected.
  nlohmann::json value(const std::string& name, const nlohmann::json& args = nlohmann::json::object());
  // The rejection text; fails the test when the call answered a value.
  std::string error(const std::string& name, const nlohmann::json& args = nlohmann::json::object());

  // Stops the event loop and waits for run() to end; answers its exit code.
  int stop();

 private:
  platform::HeadlessDesktop desktop_;
  AppHandle handle_;
  std::thread thread_;
  int exit_code_ = -1;
  bool ready_ = false;
  bool stopped_ = false;
};

}  // namespace corvane::testing
