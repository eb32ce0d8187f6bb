/*
 * Runs the back end's event loop on a second thread while the test calls commands from its own.
 * The constructor waits for the desktop to become ready and receives the app handle through a
 * promise; stop() joins the thread before it reads the exit code that thread writes.
 */
#include "support/headless_app.h"

#include <gtest/gtest.h>

#include <future>

#include "lib/app.h"

namespace corvane::testing {

const context::AssetTable& empty_asset_table() {
  static const context::AssetTable table{};
  return table;
}

HeadlessApp::HeadlessApp(platform::HeadlessOptions options, const context::AssetTable& assets)
    : desktop_(options) {
  std::promise<AppHandle> handle_promise;
  auto handle_future = handle_promise.get_future();
  // A promise can only be moved; held by a shared pointer, it lets the callback be copied and
  // outlives the constructor.
  auto shared = std::make_shared<std::promise<AppHandle>>(std::move(handle_promise));
  thread_ = std::thread([this, &assets, shared, identifier = options.identifier] {
    exit_code_ =
        run_with(desktop_, assets, [shared](const AppHandle& app) { shared->set_value(app); }, identifier);
  });
  ready_ = desktop_.wait_ready();
  // get() blocks until the callback has run, so it is skipped when the desktop did not become
  // ready.
  if (ready_) handle_ = handle_future.get();
}

HeadlessApp::~HeadlessApp() { stop(); }

int HeadlessApp::stop() {
  if (!stopped_) {
    stopped_ = true;
    desktop_.exit(0);
    if (thread_.joinable()) thread_.join();
  }
  return exit_code_;
}

platform::Reply HeadlessApp::call(const std::string& name, const nlohmann::json& args, const std::string& window) {
  return desktop_.call(name, args.dump(), window);
}

nlohmann::json HeadlessApp::value(const std::string& name, const nlohmann::json& args) {
  auto reply = call(name, args);
  EXPECT_TRUE(reply.ok) << name << " rejected: " << reply.body;
  // EXPECT_TRUE lets the test go on, so the rejection text must not reach the JSON parser.
  if (!reply.ok) return nullptr;
  return nlohmann::json::parse(reply.body);
}

std::string HeadlessApp::error(const std::string& name, const nlohmann::json& args) {
  auto reply = call(name, args);
  EXPECT_FALSE(reply.ok) << name << " answered " << reply.body;
  return reply.ok ? std::string() : reply.body;
}

}  // namespace corvane::testing
