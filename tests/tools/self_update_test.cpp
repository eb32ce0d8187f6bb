// The program's own update check and download against a local release service.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/release_service_support.h"
#include "support/headless_app.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "tools/self_update.h"
#include "build_paths.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::TempEnv;
using nlohmann::json;
using test::release_entry;

constexpr const char* kGone = "发布版本已变更或已下架，请重新检查更新";

std::string sha_of(const TempEnv& env, const std::string& bytes) {
  const auto p = env.root() / "sha-probe";
  corvane::testing::write_file(p, bytes);
  return sha256_file(p).value();
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    exit_code_ = std::make_shared<std::promise<int>>();
    auto promise = exit_code_;
    auto called = std::make_shared<std::atomic<bool>>(false);
    settings().tools.update_exit_delay = std::chrono::milliseconds(50);
    settings().tools.exit_process = [promise, called](int code) {
      if (!called->exchange(true)) promise->set_value(code);
    };
  }

  // Lists a corvane release whose package is `bytes` (digest `sha`, default: the bytes' own).
  void publish(const std::string& version, const std::string& bytes, std::optional<std::string> sha = std::nullopt) {
    const std::string digest = sha ? *sha : sha_of(env_, bytes);
    service_.list_releases({release_entry("node", "22.1.0", "n.zip"),
                            release_entry("corvane", version, "Corvane-" + version + ".exe", digest)});
    service_.file("Corvane-" + version + ".exe", 200, bytes);
    sha_ = digest;
  }

  std::vector<json> progress(corvane::testing::HeadlessApp& app) {
    std::vector<json> out;
    for (const auto& e : app.desktop().events()) {
      if (e.name == kUpdateProgressEvent) out.push_back(json::parse(e.payload_json));
    }
    return out;
  }

  // Records, at every progress event, whether any installer file in the temporary folder
  // carries an execute bit.
  platform::HeadlessOptions watch_exec_bits() {
    platform::HeadlessOptions options;
    options.on_event = [this](const std::string& name, const std::string&) {
      if (name != kUpdateProgressEvent) return;
      bool exec = false;
      std::size_t files = 0;
      for (const auto& p : installers()) {
        ++files;
        const auto perms = fs::status(p).permissions();
        exec = exec || (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
      }
      std::lock_guard lock(watch_mutex_);
      seen_files_ += files;
      seen_exec_ = seen_exec_ || exec;
    };
    return options;
  }

  std::mutex watch_mutex_;
  std::size_t seen_files_ = 0;
  bool seen_exec_ = false;

  std::vector<fs::path> installers() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& d : fs::recursive_directory_iterator(env_.tmp(), ec)) {
      if (path_utf8(d.path().filename()).starts_with("Corvane-update-") && d.path().extension() == ".exe") {
        out.push_back(d.path());
      }
    }
    return out;
  }

  TempEnv env_;
  test::ReleaseServer service_;
  std::shared_ptr<std::promise<int>> exit_code_;
  std::string sha_;
};

TEST_F(SelfUpdate, CheckOffersANewerListedVersion) {
  service_.list_releases({release_entry("corvane", "1.0.19", "Corvane.exe")});
  corvane::testing::HeadlessApp app;
  const auto reply = app.call("check_update");
  ASSERT_TRUE(reply.ok) << reply.body;
  const json out = json::parse(reply.body);
  const json& m = out["manifest"];
  EXPECT_EQ(m["upToDate"], false);
  EXPECT_EQ(m["version"], "1.0.19");
  EXPECT_EQ(m["currentVersion"], "1.0.18");
  EXPECT_EQ(m["notes"], "corvane 1.0.19");
  EXPECT_EQ(m["url"], std::string("https://") + test::kStorageHost + "/Corvane.exe");
  EXPECT_EQ(m["sha256"], std::string(64, 'a'));

  // The installer mode name is the one the page's update dialog reads from the shared data file.
  std::ifstream data(std::string(CORVANE_SOURCE_DIR) + "/tests/data/versions.json");
  EXPECT_EQ(m["updateMode"], json::parse(data)["updateMode"]);

  // Keys come out sorted at every level.
  std::vector<std::string> order = {"\"manifest\"", "\"currentVersion\"", "\"notes\"", "\"sha256\"",
                                    "\"upToDate\"", "\"updateMode\"", "\"url\"", "\"version\"", "\"ok\""};
  std::size_t at = 0;
  for (const auto& key : order) {
    const auto pos = reply.body.find(key, at);
    ASSERT_NE(pos, std::string::npos) << key << " in " << reply.body;
    at = pos;
  }
}

TEST_F(SelfUpdate, CheckRules) {
  const std::string latest = "当前已经是最新版本 v1.0.18";
  auto check = [] { return check_self_update("1.0.18"); };

  for (const char* version : {"1.0.18", "1.0.17", "1.0.19-beta.1"}) {
    service_.list_releases({release_entry("corvane", version, "Corvane.exe")});
    auto r = check();
    ASSERT_TRUE(r) << r.error();
    const json& m = r.value()["manifest"];
    EXPECT_EQ(m["upToDate"], std::string(version) != "1.0.19-beta.1") << version;
    if (std::string(version) == "1.0.19-beta.1") continue;
    EXPECT_EQ(m["version"], "1.0.18");
    EXPECT_EQ(m["notes"], latest);
    EXPECT_TRUE(m.contains("url"));
    EXPECT_TRUE(m.contains("sha256"));
  }

  service_.list_releases({release_entry("node", "22.1.0", "n.zip")});
  auto none = check();
  ASSERT_TRUE(none);
  EXPECT_EQ(none.value()["manifest"],
            (json{{"currentVersion", "1.0.18"}, {"notes", latest}, {"upToDate", true},
                  {"updateMode", settings().tools.update_mode}, {"version", "1.0.18"}}));

  // A list that fails for any other reason than 404 never falls back to the legacy manifest.
  service_.list(500, "");
  service_.file("downloads/corvane-latest.json", 200, R"({"version":"9.9.9"})");
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("更新服务返回错误：")) << failed.error();
  EXPECT_EQ(service_.requests_to("/downloads/corvane-latest.json"), 0u);
}

// The update installs where the uninstall entry says: a copy running elsewhere hears so in the
// check, before anything is downloaded. Here no entry exists under the test's key: on Windows
// the running copy is then a portable one; elsewhere no records are kept and nothing is said.
TEST_F(SelfUpdate, TheCheckSaysWhenTheUpdateWillNotReplaceTheRunningCopy) {
  settings().tools.install_record_key = "Software\\CorvaneTests\\NoSuchUninstallEntry";
  publish("1.0.19", "installer bytes");
  auto offered = check_self_update("1.0.18");
  ASSERT_TRUE(offered) << offered.error();
  const json& m = offered.value()["manifest"];
  ASSERT_EQ(m.contains("otherCopyNotice"), platform::is_windows()) << m.dump();
  if (platform::is_windows()) {
    EXPECT_NE(m["otherCopyNotice"].get<std::string>().find("是便携版"), std::string::npos) << m.dump();
  }
  // Up to date: nothing is going to be installed, nothing to say.
  publish("1.0.18", "installer bytes");
  auto current = check_self_update("1.0.18");
  ASSERT_TRUE(current) << current.error();
  EXPECT_FALSE(current.value()["manifest"].contains("otherCopyNotice"));
}

TEST_F(SelfUpdate, LegacyManifestWhenTheListIsAbsent) {
  service_.list(404, "");
  std::string body;
  int status = 200;
  service_.http().Get("/downloads/corvane-latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });

  body = R"({"version":"1.0.20","notes":"new","channel":"stable","updateMode":"old","currentVersion":"0"})";
  auto offered = check_self_update("1.0.18");
  ASSERT_TRUE(offered) << offered.error();
  const json& m = offered.value()["manifest"];
  EXPECT_EQ(m["upToDate"], false);
  EXPECT_EQ(m["version"], "1.0.20");
  EXPECT_EQ(m["channel"], "stable");
  EXPECT_EQ(m["updateMode"], settings().tools.update_mode);
  EXPECT_EQ(m["currentVersion"], "1.0.18");
  EXPECT_FALSE(m.contains("url"));

  struct Case {
    int status;
    std::string body;
    std::string expected;  // exact text, or a part of it after '~'
  };
  const std::string kUndecodable = "更新服务返回了无效清单：服务器响应无法解码（update.corvane.test）";
  const std::vector<Case> cases = {
      {200, "[1,2]", "更新清单格式错误"},
      {200, "\"text\"", "更新清单格式错误"},
      {200, "{}", "更新版本号无效"},
      {200, R"({"version":1.2})", "更新版本号无效"},
      {200, R"({"version":"latest"})", "更新版本号无效"},
      {200, "not json", kUndecodable},
      // A web server's page where the manifest was: Chinese words, the parser's on standard error.
      {200, "<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>", kUndecodable},
      {404, "", "服务器返回 HTTP 404（update.corvane.test）"},
      {503, "", "服务器返回 HTTP 503（update.corvane.test）"},
      {200, "{\"version\":\"1.0.0\"}" + std::string(262144, ' '), "更新清单过大"},
  };
  for (const auto& c : cases) {
    status = c.status;
    body = c.body;
    ::testing::internal::CaptureStderr();
    auto r = check_self_update("1.0.18");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r) << c.expected;
    if (c.expected.starts_with("~")) {
      EXPECT_NE(r.error().find(c.expected.substr(1)), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.expected);
    }
    if (c.expected == kUndecodable) {
      EXPECT_NE(logged.find("parse_error"), std::string::npos) << logged;
      EXPECT_NE(logged.find("/downloads/corvane-latest.json"), std::string::npos) << logged;
    }
  }
  // The legacy manifest never leads to a download: the download asks the list again.
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.error("download_update", {{"manifest", {{"version", "1.0.20"}}}}), kGone);
}

TEST_F(SelfUpdate, DownloadVerifiesStartsTheInstallerAndEndsTheProgram) {
  const std::string installer_bytes = file_bytes(corvane::testing::standin_binary());
  ASSERT_FALSE(installer_bytes.empty());
  std::string upper;
  for (char c : sha_of(env_, installer_bytes)) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish("1.0.19", installer_bytes, upper);

  corvane::testing::HeadlessApp app(watch_exec_bits());
  const auto reply = app.call("download_update", {{"manifest", {{"version", "1.0.19"}, {"url", "ignored"}}}});
  ASSERT_TRUE(reply.ok) << reply.body;
  {
    // While it downloads, up to the final event, the installer cannot be run.
    std::lock_guard lock(watch_mutex_);
    EXPECT_GT(seen_files_, 0u);
    if (corvane::testing::keeps_execute_bits()) EXPECT_FALSE(seen_exec_);
  }
  EXPECT_EQ(reply.body.find("\"installerPid\""), 1u);  // sorted keys
  const json out = json::parse(reply.body);
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["silent"], true);
  EXPECT_EQ(out["message"], "更新已下载，后台安装器已启动。应用即将退出并自动重新打开。");
  const int pid = out["installerPid"];
  EXPECT_GT(pid, 0);

  // The program ends with code 0 after the delay.
  auto exited = exit_code_->get_future();
  ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(exited.get(), 0);

  // The installer lies in a private folder of its own under the temporary folder.
  const auto found = installers();
  ASSERT_EQ(found.size(), 1u);
  const fs::path installer = found[0];
  EXPECT_NE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::none);  // made runnable to start
  EXPECT_EQ(path_utf8(installer.filename()), "Corvane-update-" + std::to_string(platform::process_id()) + "-" + upper + ".exe");
  EXPECT_EQ(installer.parent_path().parent_path(), env_.tmp());
  // Only the owner may use the folder (0700, or on Windows the owner-only access list).
  if (corvane::testing::keeps_owner_only_access()) EXPECT_EQ(corvane::testing::mode_of(installer.parent_path()), 0700u);

  // The installer ran with the three arguments.
  const fs::path log = fs::path(installer) += ".standin.log";
  // The installer runs on its own: wait until its first record is written whole.
  std::string recorded;
  for (int i = 0; i < 200 && recorded.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recorded = file_bytes(log);
  }
  ASSERT_NE(recorded.find('\n'), std::string::npos);
  const std::string first_line = recorded.substr(0, recorded.find('\n'));
  const json call = json::parse(first_line);
  EXPECT_EQ(call["argv"], (json{path_utf8(installer), "/S", "/UPDATE", "/R"}));

  EXPECT_EQ(corvane::testing::read_file(env_.localappdata() / "Corvane/update.log"),
            "download complete: " + std::to_string(installer_bytes.size()) + " bytes\ninstaller: " +
                path_utf8(installer) + "\nfile handle closed\ninstaller pid: " + std::to_string(pid) + "\n");

  const auto events = progress(app);
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["complete"], false);
    EXPECT_EQ(events[i]["total"], installer_bytes.size());
    EXPECT_EQ(events[i]["percent"], events[i]["downloaded"].get<std::uint64_t>() * 100 / installer_bytes.size());
    EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last);
    EXPECT_LE(events[i]["downloaded"].get<std::uint64_t>() - last, 65536u);
    last = events[i]["downloaded"];
  }
  EXPECT_EQ(events.back(), (json{{"complete", true}, {"differential", false}, {"downloaded", installer_bytes.size()},
                                 {"percent", 100}, {"total", installer_bytes.size()}}));
  EXPECT_EQ(app.desktop().events().back().payload_json.find("{\"downloaded\""), 0u);  // record order
  if (!corvane::testing::keeps_execute_bits()) {
    GTEST_SKIP() << corvane::testing::kNoExecuteBits << " (the download and start were checked; that the file was not "
                 << "runnable while it downloaded was not)";
  }
}

// The program ends with std::_Exit after the hand-over, so no clean-up runs: the tray icon is
// taken away before that, or Windows shows the old icon beside the new copy's.
TEST_F(SelfUpdate, TheTrayIconIsGoneBeforeTheProgramEnds) {
  publish("1.0.19", file_bytes(corvane::testing::standin_binary()));
  corvane::testing::HeadlessApp app;
  ASSERT_TRUE(app.desktop().tray().has_value()) << "the program's tray";
  auto tray_at_end = std::make_shared<std::promise<bool>>();
  platform::HeadlessDesktop* desktop = &app.desktop();
  settings().tools.exit_process = [tray_at_end, desktop](int) { tray_at_end->set_value(desktop->tray().has_value()); };
  const auto reply = app.call("download_update", {{"manifest", {{"version", "1.0.19"}}}});
  ASSERT_TRUE(reply.ok) << reply.body;
  auto ended = tray_at_end->get_future();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(ended.get()) << "the tray icon was still there when the program ended";
  const auto ops = app.desktop().operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "tray removed"), 1);
}

TEST_F(SelfUpdate, DownloadRefusals) {
  publish("1.0.19", "bytes");
  corvane::testing::HeadlessApp app;
  const std::vector<std::pair<json, std::string>> cases = {
      {json(42), kGone},
      {json::object(), kGone},
      {json{{"version", 1019}}, kGone},
      {json{{"version", "1.0.20"}}, kGone},
      {json{{"version", "1.0.19 "}}, kGone},
  };
  for (const auto& [manifest, text] : cases) EXPECT_EQ(app.error("download_update", {{"manifest", manifest}}), text);

  service_.list_releases({release_entry("corvane", "1.0.18", "Corvane-1.0.18.exe")});
  EXPECT_EQ(app.error("download_update", {{"manifest", {{"version", "1.0.18"}}}}), "当前版本无需更新");

  service_.list_releases({release_entry("corvane", "1.0.19", "missing.exe")});
  service_.file("missing.exe", 404, "");
  EXPECT_EQ(app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}}), "下载更新失败：HTTP 404 Not Found");
  EXPECT_TRUE(installers().empty());
  EXPECT_TRUE(progress(app).empty());
}

// The package host behind a proxy that refuses the tunnel: the client's text with the
// proxy's status, not an "HTTP <status>" sentence, and nothing is started.
TEST_F(SelfUpdate, RefusedProxyTunnelForThePackage) {
  publish("1.0.19", "bytes");
  corvane::testing::HeadlessApp app;
  for (const int status : {403, 407, 502}) {
    corvane::testing::LocalProxy proxy;
    proxy.refuse_tunnels(status);
    env_.proxy_https_through(proxy.url());
    env_.set("NO_PROXY", test::kUpdateHost);  // the list comes directly
    const std::string text = app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}});
    EXPECT_EQ(text.rfind("代理拒绝连接：" + http_status_text(status) + "（", 0), 0u) << text;
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
    EXPECT_EQ(text.find("下载更新失败：HTTP"), std::string::npos) << text;
    EXPECT_EQ(proxy.requests(), 1) << status;
  }
  EXPECT_EQ(service_.requests_to("/Corvane-1.0.19.exe"), 0u);
  EXPECT_TRUE(installers().empty());
}

TEST_F(SelfUpdate, DigestMismatchDeletesTheFileAfterTheFinalEvent) {
  publish("1.0.19", "tampered bytes", std::string(64, 'b'));
  corvane::testing::HeadlessApp app(watch_exec_bits());
  EXPECT_EQ(app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}}),
            "更新包 SHA-256 校验失败，已停止安装，请重试");
  EXPECT_TRUE(installers().empty());
  {
    // The unproven file was never runnable.
    std::lock_guard lock(watch_mutex_);
    EXPECT_GT(seen_files_, 0u);
    if (corvane::testing::keeps_execute_bits()) EXPECT_FALSE(seen_exec_);
  }
  const auto events = progress(app);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["complete"], true);
  EXPECT_FALSE(fs::exists(env_.localappdata() / "Corvane/update.log"));
  EXPECT_EQ(exit_code_->get_future().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  if (!corvane::testing::keeps_execute_bits()) {
    GTEST_SKIP() << corvane::testing::kNoExecuteBits << " (the refusal and the deletion were checked; that the file was "
                 << "never runnable was not)";
  }
}

TEST_F(SelfUpdate, InstallerThatCannotStartIsLogged) {
  publish("1.0.19", "not a program");
  corvane::testing::HeadlessApp app;
  const std::string error = app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}});
  ASSERT_TRUE(error.starts_with("无法启动后台更新程序：")) << error;
  const std::string reason = error.substr(std::string("无法启动后台更新程序：").size());
  const std::string log = corvane::testing::read_file(env_.localappdata() / "Corvane/update.log");
  EXPECT_TRUE(log.starts_with("download complete: 13 bytes\ninstaller: ")) << log;
  EXPECT_TRUE(log.ends_with("file handle closed\ninstaller spawn failed: " + reason + "\n")) << log;
  EXPECT_EQ(exit_code_->get_future().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
}

TEST_F(SelfUpdate, LogRewriteFailureAfterTheStartStillHandsOver) {
  publish("1.0.19", file_bytes(corvane::testing::standin_binary()));
  // The log cannot be rewritten once the installer runs: a folder now stands in its place.
  settings().tools.on_installer_started = [](const fs::path& log) {
    fs::remove(log);
    fs::create_directories(log / "blocked");
  };
  corvane::testing::HeadlessApp app;
  const auto reply = app.call("download_update", {{"manifest", {{"version", "1.0.19"}}}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(json::parse(reply.body)["ok"], true);
  auto exited = exit_code_->get_future();
  ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(exited.get(), 0);
}

TEST_F(SelfUpdate, UnknownLengthAndEmptyBody) {
  service_.list_releases({release_entry("corvane", "1.0.19", "chunked.exe", sha_of(env_, std::string(200000, 'z')))});
  service_.http().Get("/chunked.exe", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 200000) {
        sink.done();
        return true;
      }
      const std::string piece(std::min<size_t>(50000, 200000 - offset), 'z');
      sink.write(piece.data(), piece.size());
      return true;
    });
  });
  service_.file("empty.exe", 200, "");
  corvane::testing::HeadlessApp app;
  // Both bodies match their digests but are no programs: the start fails after the download.
  EXPECT_TRUE(app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}}).starts_with("无法启动后台更新程序："));
  auto events = progress(app);
  ASSERT_GE(events.size(), 2u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], 0);
    EXPECT_EQ(events[i]["percent"], 0);
  }
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(events.back()["downloaded"], 200000);

  service_.list_releases({release_entry("corvane", "1.0.20", "empty.exe", sha_of(env_, ""))});
  corvane::testing::HeadlessApp second;
  EXPECT_TRUE(second.error("download_update", {{"manifest", {{"version", "1.0.20"}}}}).starts_with("无法启动后台更新程序："));
  events = progress(second);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (json{{"complete", true}, {"differential", false}, {"downloaded", 0}, {"percent", 100}, {"total", 0}}));
}

TEST(UpdateProgress, Percent) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t downloaded, total, percent;
  };
  const Case cases[] = {{1, 3, 33}, {0, 0, 0}, {5, 0, 0}, {3, 3, 100}, {kMax, kMax, 1}, {kMax / 2, kMax, 1}, {kMax / 200, kMax / 100, 50}};
  for (const auto& c : cases) EXPECT_EQ(update_percent(c.downloaded, c.total), c.percent) << c.downloaded << "/" << c.total;
}

TEST_F(SelfUpdate, SecondDownloadWhileOneRunsIsRefused) {
  std::promise<void> release_body;
  auto released = release_body.get_future().share();
  std::promise<void> started;
  const std::string bytes = "slow bytes";
  service_.list_releases({release_entry("corvane", "1.0.19", "slow.exe", sha_of(env_, bytes))});
  service_.http().Get("/slow.exe", [&](const httplib::Request&, httplib::Response& res) {
    started.set_value();
    released.wait();
    res.set_content(bytes, "application/octet-stream");
  });
  corvane::testing::HeadlessApp app;
  std::thread first([&] { (void)download_self_update(json{{"version", "1.0.19"}}, app.handle()); });
  const bool running = started.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (running) {
    EXPECT_EQ(app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}}), "更新正在下载，请稍候");
  }
  release_body.set_value();
  first.join();
  EXPECT_TRUE(running);
  // Once it has ended, a new download may start.
  EXPECT_NE(app.error("download_update", {{"manifest", {{"version", "1.0.19"}}}}), "更新正在下载，请稍候");
}

}  // namespace
}  // namespace corvane::tools
