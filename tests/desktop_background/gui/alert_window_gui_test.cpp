// The real low-balance alert window on an X display (run under Xvfb): it opens undecorated
// at 420 × 194 in the lower right corner, shows the page with the alert it read from the
// back end, closes from its own close button (dismiss_balance_alert), and its body leads
// to the main window (open_balance_home) with the event corvane:open-balance-home.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_table.h"
#include "desktop_background/balance_monitor.h"
#include "desktop_background/tray.h"
#include "lib/app.h"
#include "lib/common/settings.h"
#include "platform/desktop_factory.h"
#include "support/temp_env.h"
#include "desktop_background/gui/x_probe.h"
#include "build_paths.h"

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
  Status set_focus(const std::string& label) override {
    note("set_focus " + label);
    return inner_->set_focus(label);
  }
  Status close(const std::string& label) override { return inner_->close(label); }
  Status destroy(const std::string& label) override {
    note("destroy " + label);
    return inner_->destroy(label);
  }
  Result<std::optional<platform::Monitor>> window_monitor(const std::string& label) override {
    return inner_->window_monitor(label);
  }
  Status set_position(const std::string& label, int x, int y) override {
    note("set_position " + label + " " + std::to_string(x) + "," + std::to_string(y));
    return inner_->set_position(label, x, y);
  }
  Status request_attention(const std::string& label, platform::AttentionKind kind) override {
    note("request_attention " + label);
    return inner_->request_attention(label, kind);
  }
  Status emit(const std::string& event, const std::string& payload_json) override {
    note("emit " + event + " " + payload_json);
    return inner_->emit(event, payload_json);
  }
  Status create_tray(const platform::TraySpec& spec) override {
    if (!tray_items) return inner_->create_tray(spec);
    platform::TraySpec changed = spec;
    changed.items = *tray_items;
    return inner_->create_tray(changed);
  }
  bool tray_shown() override { return inner_->tray_shown(); }
  // The menu the tray gets instead of the program's own (a test build's, say).
  std::optional<std::vector<platform::TrayMenuItem>> tray_items;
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
  // Whether `first` was noted and `then` after it.
  bool saw_in_order(const std::string& first, const std::string& then) {
    const auto all = notes();
    const auto a = std::find(all.begin(), all.end(), first);
    return a != all.end() && std::find(a, all.end(), then) != all.end();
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

// Every wait here is a limit, never a pause: a busy machine (builds beside the run, several
// window tests at once) stretches it by its load per core, as the end-to-end harness does, so
// a slow but working page is not taken for one that never loads.
std::chrono::milliseconds stretched(std::chrono::milliseconds limit) {
  double load[1] = {0};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double factor = ::getloadavg(load, 1) == 1 ? std::clamp(load[0] / cores, 1.0, 6.0) : 1.0;
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * factor));
}

// Waits until `ready` holds for the window of that title (or its absence), at most `limit`.
std::optional<XWindowState> wait_for(const std::string& title,
                                     const std::function<bool(const std::optional<XWindowState>&)>& ready,
                                     std::chrono::milliseconds limit = 15s) {
  const auto until = std::chrono::steady_clock::now() + stretched(limit);
  std::optional<XWindowState> s;
  do {
    s = x_window(title);
    if (ready(s)) return s;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return s;
}

int run_tool(const std::string& command) { return std::system(command.c_str()); }

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// The colour of one pixel of a screenshot, as "#RRGGBB".
std::string pixel(const std::filesystem::path& png, int x, int y) {
  const std::string out = command_output("convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" +
                                         std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
  // Past the "# ImageMagick pixel enumeration" heading: "0,0: (186,72,45)  #BA482D  srgb(…)".
  const auto hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? std::string() : out.substr(hash, 7);
}

bool wait_until(const std::function<bool()>& fn, std::chrono::milliseconds limit = 15s) {
  const auto until = std::chrono::steady_clock::now() + stretched(limit);
  while (std::chrono::steady_clock::now() < until) {
    if (fn()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return fn();
}

// Screenshots and the watcher's log go beside the build's other test output.
std::filesystem::path output_folder() {
  const auto shots = std::filesystem::path(CORVANE_BINARY_DIR) / "tests" / "desktop_background";
  std::filesystem::create_directories(shots);
  return shots;
}

// The whole program on the real desktop; `body` runs on a thread of its own once the setup
// has run. The desktop ends the process when its loop ends, so the exit code carries the
// test's outcome (1 after a failure) and each test needs a process of its own (one CTest
// entry per test).
void run_program(const std::function<void(RecordingDesktop&, const AppHandle&)>& body,
                 std::optional<std::vector<platform::TrayMenuItem>> tray_items = std::nullopt) {
  testing::TempEnv env;
  settings().relay.monitor_first_wait = std::chrono::hours(1);
  auto made = platform::make_desktop();
  ASSERT_TRUE(made) << made.error();
  RecordingDesktop desktop(std::move(made.value()));
  desktop.tray_items = std::move(tray_items);
  std::promise<AppHandle> ready;
  auto ready_future = ready.get_future();

  std::thread checker([&] {
    struct Exit {
      RecordingDesktop& d;
      ~Exit() { d.exit(::testing::Test::HasFailure() ? 1 : 0); }
    } exit_at_end{desktop};
    if (ready_future.wait_for(stretched(30s)) != std::future_status::ready) {
      ADD_FAILURE() << "the application did not start";
      return;
    }
    body(desktop, ready_future.get());
  });

  const int code = run_with(desktop, context::embedded_asset_table(), [&](const AppHandle& app) { ready.set_value(app); });
  checker.join();
  EXPECT_EQ(code, 0);
}

// Whether xprop reads the urgency hint in the window's WM_HINTS.
bool urgency_hint_set(unsigned long window_id) {
  const std::string out = command_output("xprop -id " + std::to_string(window_id) + " WM_HINTS 2>/dev/null");
  return out.find("urgency hint bit is set") != std::string::npos;
}

// The page has drawn once its footer bar shows the solid alert red; the screenshot stays.
std::string drawn_footer(const XWindowState& w, const std::filesystem::path& shot) {
  std::string footer;
  wait_until(
      [&] {
        run_tool("import -window root '" + shot.string() + "' 2>/dev/null");
        footer = pixel(shot, w.x + 60, w.y + w.height - 12);
        return footer == "#BA482D";
      },
      20s);
  return footer;
}

TEST(AlertWindowOnX, OpensInTheCornerShowsThePageAndLeadsHome) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const auto shots = output_folder();
  run_program([&](RecordingDesktop& desktop, const AppHandle& app) {
    const auto main_up = wait_for("Corvane", [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(main_up && main_up->mapped) << "the main window never showed";

    preview_balance_alert(app);
    auto alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(alert && alert->mapped) << "the alert window never showed";
    EXPECT_EQ(alert->width, 420);
    EXPECT_EQ(alert->height, 194);
    ASSERT_TRUE(alert->motif_decorations.has_value());
    EXPECT_EQ(*alert->motif_decorations, 0) << "the alert window has decorations";
    const auto monitor = desktop.window_monitor("main");
    ASSERT_TRUE(monitor && monitor->has_value());
    const auto expected = alert_window_position(**monitor);
    EXPECT_EQ(alert->x, expected.first);
    EXPECT_EQ(alert->y, expected.second);
    // Focused, then asking for attention: on X the urgency hint.
    EXPECT_TRUE(wait_until([&] { return urgency_hint_set(alert->id); })) << "no urgency hint on the alert";
    EXPECT_TRUE(desktop.saw_in_order("set_focus balance-alert", "request_attention balance-alert"));

    // The page asks what to show; once drawn, its footer bar is the solid alert red.
    EXPECT_TRUE(wait_until([&] { return desktop.saw("call read_balance_alert from balance-alert"); }))
        << "the alert page never read its alert";
    const auto shot = shots / "balance-alert-window.png";
    // The page has drawn once its footer bar shows the solid alert red.
    const auto drawn = [&](const XWindowState& w) { return drawn_footer(w, shot); };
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
}

TEST(AlertWindowOnTwoMonitors, OpensInTheCornerOfTheMainWindowsMonitor) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  // Left 1600 × 1000, right 1280 × 800, top edges aligned.
  const auto monitors = arrange_monitors({{0, 0, 1600, 1000}, {1600, 0, 1280, 800}});
  ASSERT_EQ(monitors.size(), 2u) << "this X server cannot show two monitors (run it under two_monitors.sh)";
  ASSERT_EQ(monitors[1].x, 1600);
  const auto shots = output_folder();
  run_program([&](RecordingDesktop& desktop, const AppHandle& app) {
    const auto main_up = wait_for("Corvane", [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(main_up && main_up->mapped) << "the main window never showed";
    // Where X has the main window and which monitor the program names for it.
    const auto describe_main = [&] {
      std::string text;
      if (auto w = x_window("Corvane")) {
        text = "window at " + std::to_string(w->x) + "," + std::to_string(w->y) + " " + std::to_string(w->width) +
               "x" + std::to_string(w->height);
      }
      auto m = desktop.window_monitor("main");
      if (!m) return text + ", monitor query failed: " + m.error();
      if (!m->has_value()) return text + ", no monitor";
      return text + ", monitor " + std::to_string((*m)->x) + "," + std::to_string((*m)->y) + " " +
             std::to_string((*m)->width) + "x" + std::to_string((*m)->height);
    };
    const auto on_monitor_at = [&](int x) {
      return wait_until([&] {
        auto m = desktop.window_monitor("main");
        return m && m->has_value() && (*m)->x == x;
      });
    };

    // The user drags the main window onto the right monitor; the alert follows it there.
    ASSERT_TRUE(move_window("Corvane", 1700, 40));
    ASSERT_TRUE(on_monitor_at(1600)) << "the main window's monitor did not change: " << describe_main();
    const auto monitor = desktop.window_monitor("main");
    ASSERT_TRUE(monitor && monitor->has_value());
    EXPECT_EQ((*monitor)->y, 0);
    EXPECT_EQ((*monitor)->width, 1280);
    EXPECT_EQ((*monitor)->height, 800);
    EXPECT_EQ((*monitor)->scale, 1.0);
    preview_balance_alert(app);
    auto alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped; });
    ASSERT_TRUE(alert && alert->mapped) << "the alert window never showed";
    EXPECT_EQ(alert->x, 1600 + 1280 - 438);
    EXPECT_EQ(alert->y, 800 - 262);
    EXPECT_EQ(alert->width, 420);
    EXPECT_EQ(alert->height, 194);
    EXPECT_TRUE(wait_until([&] { return urgency_hint_set(alert->id); })) << "no urgency hint on the alert";
    EXPECT_EQ(drawn_footer(*alert, shots / "balance-alert-right-monitor.png"), "#BA482D")
        << "the alert page did not draw on the right monitor";

    // Back on the left monitor, the next alert opens in that one's corner.
    ASSERT_TRUE(move_window("Corvane", 120, 50));
    ASSERT_TRUE(on_monitor_at(0)) << "the main window's monitor did not change back: " << describe_main();
    preview_balance_alert(app);
    alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped && s->x < 1600; });
    ASSERT_TRUE(alert && alert->mapped);
    EXPECT_EQ(alert->x, 1600 - 438);
    EXPECT_EQ(alert->y, 1000 - 262);
  });
}

// The panel's side of the tray (tests/e2e/tray_bus.cpp): a StatusNotifierWatcher on the
// session bus while it lives, and the menu of the icon that registered with it.
class TrayWatcher {
 public:
  TrayWatcher() : tool_(std::getenv("CORVANE_E2E_TRAY") ? std::getenv("CORVANE_E2E_TRAY") : "") {
    if (tool_.empty()) return;
    out_ = output_folder() / "tray-watcher.out";
    std::filesystem::remove(out_);
    pid_ = command_output("'" + tool_ + "' watch > '" + out_.string() + "' 2>&1 & echo $!");
    started_ = wait_until([&] { return read().find("ready") != std::string::npos; }, 10s);
  }
  ~TrayWatcher() {
    if (!pid_.empty()) run_tool("kill " + pid_);
  }
  bool started() const { return started_; }
  // "BUS PATH" of the last icon that registered, or empty.
  std::string icon() {
    const std::string text = read();
    const auto at = text.rfind("item ");
    if (at == std::string::npos) return "";
    return text.substr(at + 5, text.find('\n', at) - at - 5);
  }
  nlohmann::json menu(const std::string& icon) {
    return nlohmann::json::parse(command_output("'" + tool_ + "' menu " + icon), nullptr, false);
  }
  bool click(const std::string& bus, const std::string& menu_path, int id) {
    return run_tool("'" + tool_ + "' click " + bus + " " + menu_path + " " + std::to_string(id)) == 0;
  }

 private:
  std::string read() const {
    std::ifstream in(out_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string tool_;
  std::filesystem::path out_;
  std::string pid_;
  bool started_ = false;
};

TEST(TrayOnX, ATestBuildsPreviewItemOpensTheSimulatedAlert) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  TrayWatcher watcher;
  ASSERT_TRUE(watcher.started()) << "the watcher stand-in did not start (CORVANE_E2E_TRAY)";
  // The menu the tray of a test build gets (its product name holds "测试").
  run_program(
      [&](RecordingDesktop& desktop, const AppHandle& app) {
        std::string icon;
        ASSERT_TRUE(wait_until([&] { return !(icon = watcher.icon()).empty(); }, 30s)) << "no tray icon registered";
        const auto menu = watcher.menu(icon);
        ASSERT_TRUE(menu.is_object()) << icon;
        std::vector<std::string> labels;
        for (const auto& item : menu["items"]) labels.push_back(item.value("label", ""));
        EXPECT_EQ(labels, (std::vector<std::string>{"打开 Corvane", "查看首页余额", "彻底退出",
                                                    "测试余额提醒（模拟 ¥0.30）"}));
        ASSERT_EQ(labels.size(), 4u);
        const std::string bus = icon.substr(0, icon.find(' '));
        ASSERT_TRUE(watcher.click(bus, menu["menu"].get<std::string>(), menu["items"][3]["id"].get<int>()));
        const auto alert = wait_for(kAlertTitle, [](const auto& s) { return s && s->mapped; });
        ASSERT_TRUE(alert && alert->mapped) << "the preview item opened no alert";
        EXPECT_EQ(nlohmann::json::parse(current_balance_alert(app)),
                  nlohmann::json::parse(R"({"balance":0.3,"name":"测试供应商","preview":true,"threshold":1.0})"));
        EXPECT_TRUE(desktop.saw("create balance-alert"));
      },
      tray_menu_items("Corvane 测试版"));
}

}  // namespace
}  // namespace corvane
