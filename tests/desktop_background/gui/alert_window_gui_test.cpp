// The real low-balance alert window on an X display (run under Xvfb): it opens undecorated
// at 420 × 194 in the lower right corner, shows the page with the alert it read from the
// back end, closes from its own close button (dismiss_balance_alert), and its body leads
// to the main window (open_balance_home) with the event corvane:open-balance-home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/asset_table.h"
#include "desktop_background/balance_monitor.h"
#include "lib/app.h"
#include "lib/common/settings.h"
#include "platform/desktop_factory.h"
#include "support/temp_env.h"
#include "desktop_background/gui/x_probe.h"

namespace corvane {
namespace {
using namespace std::chrono_literals;

constexpr const char* kAlertTitle = "Corvane · 余额不足";

// The real desktop, with a record of the page's commands, the events and window requests.
class RecordingDesktop final : public platform::Desktop {
 public:
  explicit RecordingDesktop(std::unique_ptr<platform::Desktop> inner) : inner_(std::move(inner)) {}

  int run(const platform::AppDescription& app, platform::AppCallbacks callbacks) override {
    auto invoke = callbacks.invoke;
    callbacks.invoke = [this, invoke](platform::CommandCall call) {
      note("call " + call.name + " from " + call.window_label);
      return invoke(std::move(call));
    };
    return inner_->run(app, std::move(callbacks));
  }
  void exit(int code) override { inner_->exit(code); }
  void run_on_main(std::function<void()> fn) override { inner_->run_on_main(std::move(fn)); }
  bool window_exists(const std::string& label) override { return inner_->window_exists(label); }
  Status create_window(const platform::WindowSpec& spec) override {
    note("create " + spec.label);
    return inner_->create_window(spec);
  }
  Status show(const std::string& label) override {
    note("show " + label);
    return inner_->show(label);
  }
  Status hide(const std::string& label) override { return inner_->hide(label); }
  Status unminimize(const std::string& label) override { return inner_->unminimize(label); }
  Status set_focus(const std::string& label) override { return inner_->set_focus(label); }
  Status close(const std::string& label) override { return inner_->close(label); }
  Status destroy(const std::string& label) override {
    note("destroy " + label);
    return inner_->destroy(label);
  }
  std::optional<platform::Monitor> primary_monitor() override { return inner_->primary_monitor(); }
  Status emit(const std::string& event, const std::string& payload_json) override {
    note("emit " + event + " " + payload_json);
    return inner_->emit(event, payload_json);
  }
  Status create_tray(const platform::TraySpec& spec) override { return inner_->create_tray(spec); }
  Status open_url(const std::string& url) override { return inner_->open_url(url); }
  std::optional<std::vector<std::string>> open_dialog(const platform::OpenDialogOptions& o) override {
    return inner_->open_dialog(o);
  }
  bool ask_yes_no(const std::string& title, const std::string& message) override {
    return inner_->ask_yes_no(title, message);
  }

  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  bool saw(const std::string& note_text) {
    for (const auto& n : notes()) {
      if (n == note_text) return true;
    }
    return false;
  }

 private:
  void note(std::string text) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(text));
  }
  std::unique_ptr<platform::Desktop> inner_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

// Waits until `ready` holds for the window of that title (or its absence), at most `limit`.
std::optional<XWindowState> wait_for(const std::string& title,
                                     const std::function<bool(const std::optional<XWindowState>&)>& ready,
                                     std::chrono::milliseconds limit = 15s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::optional<XWindowState> s;
  do {
    s = x_window(title);
    if (ready(s)) return s;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return s;
}

int run_tool(const std::string& command) { return std::system(command.c_str()); }

// The colour of one pixel of a screenshot, as "#RRGGBB".
std::string pixel(const std::filesystem::path& png, int x, int y) {
  const std::string cmd = "convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                          " -depth 8 txt:- 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  const auto hash = out.find('#');
  return hash == std::string::npos ? std::string() : out.substr(hash, 7);
}

bool wait_until(const std::function<bool()>& fn, std::chrono::milliseconds limit = 15s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fn()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return fn();
}

TEST(AlertWindowOnX, OpensInTheCornerShowsThePageAndLeadsHome) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  testing::TempEnv env;
  settings().relay.monitor_first_wait = std::chrono::hours(1);
  const std::filesystem::path shots =
      std::filesystem::path(CORVANE_BINARY_DIR) / "tests" / "desktop_background";
  std::filesystem::create_directories(shots);

  auto made = platform::make_desktop();
  ASSERT_TRUE(made) << made.error();
  RecordingDesktop desktop(std::move(made.value()));
  std::promise<AppHandle> ready;
  auto ready_future = ready.get_future();

  std::thread checker([&] {
    struct Exit {
      RecordingDesktop& d;
      ~Exit() { d.exit(0); }
    } exit_at_end{desktop};
    if (ready_future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the application did not start";
      return;
    }
    const AppHandle app = ready_future.get();
    const auto main_up = wait_for("Corvane", [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(main_up && main_up->mapped) << "the main window never showed";

    preview_balance_alert(app);
    auto alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(alert && alert->mapped) << "the alert window never showed";
    EXPECT_EQ(alert->width, 420);
    EXPECT_EQ(alert->height, 194);
    ASSERT_TRUE(alert->motif_decorations.has_value());
    EXPECT_EQ(*alert->motif_decorations, 0) << "the alert window has decorations";
    const auto monitor = desktop.primary_monitor();
    ASSERT_TRUE(monitor);
    const auto expected = alert_window_position(*monitor);
    EXPECT_EQ(alert->x, expected.first);
    EXPECT_EQ(alert->y, expected.second);

    // The page asks what to show; once drawn, its footer bar is the solid alert red.
    EXPECT_TRUE(wait_until([&] { return desktop.saw("call read_balance_alert from balance-alert"); }))
        << "the alert page never read its alert";
    const auto shot = shots / "balance-alert-window.png";
    // The page has drawn once its footer bar shows the solid alert red.
    const auto drawn = [&](const XWindowState& w) {
      std::string footer;
      wait_until(
          [&] {
            run_tool("import -window root '" + shot.string() + "' 2>/dev/null");
            footer = pixel(shot, w.x + 60, w.y + w.height - 12);
            return footer == "#BA482D";
          },
          20s);
      return footer;
    };
    EXPECT_EQ(drawn(*alert), "#BA482D") << "the alert page did not draw (screenshot " << shot << ")";
    std::this_thread::sleep_for(500ms);
    run_tool("import -window root '" + shot.string() + "' 2>/dev/null");

    // Its close button dismisses it.
    click(alert->x + alert->width - 28, alert->y + 24);
    EXPECT_TRUE(wait_until([&] { return desktop.saw("call dismiss_balance_alert from balance-alert"); }));
    auto gone = wait_for(kAlertTitle, [](const auto& s) { return !s || !s->mapped; });
    EXPECT_TRUE(!gone || !gone->mapped) << "the alert window stayed after its close button";

    // With the main window hidden in the tray, the alert's body brings it back.
    ASSERT_TRUE(app.desktop->hide("main"));
    preview_balance_alert(app);
    alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(alert && alert->mapped);
    EXPECT_TRUE(wait_until([&] {
      int n = 0;
      for (const auto& note : desktop.notes()) n += note == "call read_balance_alert from balance-alert";
      return n >= 2;
    }));
    ASSERT_EQ(drawn(*alert), "#BA482D") << "the second alert page did not draw";
    click(alert->x + 200, alert->y + 90);
    EXPECT_TRUE(wait_until([&] { return desktop.saw("call open_balance_home from balance-alert"); }));
    EXPECT_TRUE(wait_until([&] { return desktop.saw("emit corvane:open-balance-home null"); }));
    gone = wait_for(kAlertTitle, [](const auto& s) { return !s || !s->mapped; });
    EXPECT_TRUE(!gone || !gone->mapped);
    const auto notes = desktop.notes();
    std::size_t last_show = 0, last_destroy = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (notes[i] == "show main") last_show = i + 1;
      if (notes[i] == "destroy balance-alert") last_destroy = i + 1;
    }
    EXPECT_GT(last_show, 0u);
    EXPECT_LT(last_show, last_destroy) << "the main window must come up before the alert goes";
    const auto main = wait_for("Corvane", [](const auto& s) { return s && s->mapped; });
    EXPECT_TRUE(main && main->mapped) << "the main window did not come back";
    run_tool("import -window root '" + (shots / "balance-alert-home.png").string() + "' 2>/dev/null");
  });

  const int code = run_with(desktop, context::embedded_asset_table(), [&](const AppHandle& app) { ready.set_value(app); });
  checker.join();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace corvane
