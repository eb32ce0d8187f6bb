// prepare_claude_desktop_code end to end: Claude Desktop's archive, the local release service,
// the stand-in powershell.exe for detection and the running check, the component folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "desktop/desktop_code_seam.h"
#include "desktop_code/code_install.h"
#include "desktop_code/code_support.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/headless_app.h"
#include "support/file_mode.h"
#include "support/local_server.h"
#include "support/release_service_support.h"
#include "support/os_error_text.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane::desktop_code {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::manifest_json;
using test::manifest_script;
using test::sha256_hex;
using test::zstd_bytes;
using testing::HeadlessApp;
using testing::Standin;
using testing::TempEnv;
using testing::write_file;

constexpr const char* kVersion = "2.1.295";
constexpr const char* kComponentPath = "/corvane-api/software-releases/claude-desktop-code";
constexpr const char* kPackagePath = "/claude-code/2.1.295/claude.exe.zst";
// EEXIST here, ERROR_FILE_EXISTS on Windows.
const std::string kLockHeld = "组件正在下载或上次操作留下锁，请核对后重试：" + testing::os_error_display(17, 80);

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(path_utf8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

struct RenameFault {
  explicit RenameFault(std::function<std::optional<std::error_code>(CodeRename)> f) { set_code_rename_fault(std::move(f)); }
  ~RenameFault() { set_code_rename_fault({}); }
};

class CodePrepare : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = env_.root() / "WindowsApps/Claude_1.0.0.0_x64__test/app";
    exe_ = "MZ" + std::string(70000, 'p') + "end";
    use_package(zstd_bytes(exe_));
    set_running(false);
    service_.http().Get(kComponentPath, [this](const httplib::Request& req, httplib::Response& res) {
      service_.record(req);
      std::shared_future<void> hold;
      json entry = tools::test::release_entry("claude-desktop-code", kVersion, kPackagePath + 1, release_sha());
      {
        std::lock_guard lock(mutex_);
        hold = hold_;
      }
      if (hold.valid()) hold.wait();
      res.set_content(json{{"ok", true}, {"release", entry}}.dump(), "application/json");
    });
    service_.http().Get(kPackagePath, [this](const httplib::Request& req, httplib::Response& res) {
      service_.record(req);
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
  }

  // The package served and named by Claude Desktop's archive.
  void use_package(const std::string& bytes, const std::string& version = kVersion) {
    {
      std::lock_guard lock(mutex_);
      package_ = bytes;
      release_sha_.clear();
    }
    test::write_desktop_asar(install_, {manifest_script(manifest_json(version, sha256_hex(bytes)))});
  }
  std::string release_sha() {
    std::lock_guard lock(mutex_);
    return release_sha_.empty() ? sha256_hex(package_) : release_sha_;
  }
  void set_running(bool running) {
    ps_.script({{"rules",
                 {{{"script_contains", "Get-AppxPackage"}, {"stdout", "1.0.0.0|" + path_utf8(install_) + "\r\n"}},
                  {{"script", "claude-desktop-running"}, {"stdout", running ? "running\r\n" : "closed\r\n"}}}}});
  }
  std::size_t running_checks() {
    std::size_t n = 0;
    for (const auto& c : ps_.calls()) n += c.script_name == "claude-desktop-running" ? 1 : 0;
    return n;
  }

  HeadlessApp& app(platform::HeadlessOptions options = {}) {
    if (!app_) app_.emplace(std::move(options));
    return *app_;
  }
  fs::path base() const { return fs::canonical(env_.localappdata()); }
  fs::path root() const { return base() / "Claude-3p" / "claude-code"; }
  fs::path version_dir() const { return root() / kVersion; }
  // Work files of this program left in the component root (backups are kept on purpose).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& n : names_in(root())) {
      if (n.starts_with(".corvane-") && !n.starts_with(".corvane-backup-")) out.push_back(n);
    }
    return out;
  }
  // An earlier, incomplete version folder.
  void old_version_folder() {
    write_file(version_dir() / "claude.exe", "MZold");
    write_file(version_dir() / "old.txt", "keep me");
  }
  void expect_old_folder_kept() {
    EXPECT_EQ(testing::read_file(version_dir() / "old.txt"), "keep me");
    EXPECT_EQ(testing::read_file(version_dir() / "claude.exe"), "MZold");
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }

  TempEnv env_;
  Standin ps_ = testing::place_powershell(env_);
  tools::test::ReleaseServer service_;
  fs::path install_;
  std::string exe_;
  std::mutex mutex_;
  std::string package_;
  std::string release_sha_;  // empty: the package's own digest
  std::shared_future<void> hold_;
  std::optional<HeadlessApp> app_;
};

TEST_F(CodePrepare, DownloadsDecodesAndPublishes) {
  auto reply = app().call("prepare_claude_desktop_code");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"ok":true,"version":"2.1.295","path":)" + json(path_utf8(version_dir() / "claude.exe")).dump() +
                            R"(,"reused":false,"backup":null,"message":"对话组件已就绪。"})");
  EXPECT_EQ(names_in(version_dir()), (std::vector<std::string>{".payload", ".verified", "claude.exe"}));
  EXPECT_EQ(testing::read_file(version_dir() / "claude.exe"), exe_);
  EXPECT_EQ(testing::read_file(version_dir() / ".verified"), sha256_hex(package_));
  EXPECT_EQ(testing::read_file(version_dir() / ".payload"),
            "{\"sha256\":\"" + sha256_hex(exe_) + "\",\"size\":" + std::to_string(exe_.size()) + "}");
  EXPECT_EQ(leftovers(), std::vector<std::string>());
  EXPECT_TRUE(app().desktop().events().empty());
  EXPECT_EQ(service_.requests_to(kComponentPath), 1u);
  EXPECT_EQ(service_.requests_to(kPackagePath), 1u);
  EXPECT_EQ(running_checks(), 2u);  // before the download lock and again under the install lock

  // A second call keeps the folder: no request and no running check, even while it runs.
  set_running(true);
  const json again = app().value("prepare_claude_desktop_code");
  EXPECT_EQ(again["reused"], true);
  EXPECT_EQ(again["backup"], nullptr);
  EXPECT_EQ(service_.requests_to(kComponentPath), 1u);
  EXPECT_EQ(running_checks(), 2u);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(CodePrepare, UnsoundMarkersTakeTheDownloadPath) {
  app();
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"upper-case .verified",
       [&] { write_file(version_dir() / ".verified", test::ascii_upper(sha256_hex(package_))); }},
      {"size a text", [&] {
         write_file(version_dir() / ".payload", json{{"sha256", sha256_hex(exe_)}, {"size", std::to_string(exe_.size())}}.dump());
       }},
      {"size 0", [&] { write_file(version_dir() / ".payload", json{{"sha256", sha256_hex(exe_)}, {"size", 0}}.dump()); }},
      {"size over 1 GiB", [&] {
         write_file(version_dir() / ".payload", json{{"sha256", sha256_hex(exe_)}, {"size", 1073741825}}.dump());
       }},
  };
  ASSERT_TRUE(app().call("prepare_claude_desktop_code").ok);
  for (const auto& c : cases) {
    c.spoil();
    const json got = app().value("prepare_claude_desktop_code");
    EXPECT_EQ(got["reused"], false) << c.what;
    ASSERT_TRUE(got["backup"].is_string()) << c.what;
    const fs::path backup = got["backup"].get<std::string>();
    EXPECT_EQ(backup.parent_path(), root()) << c.what;
    EXPECT_TRUE(path_utf8(backup.filename()).starts_with(".corvane-backup-2.1.295-" + std::to_string(platform::process_id()) + "-"))
        << backup;
    EXPECT_TRUE(fs::exists(backup / "claude.exe")) << c.what;
    EXPECT_EQ(testing::read_file(version_dir() / ".verified"), sha256_hex(package_)) << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>()) << c.what;
  }
  // A .verified with a line end and a .payload with further keys still count.
  write_file(version_dir() / ".verified", sha256_hex(package_) + "\r\n");
  write_file(version_dir() / ".payload",
             json{{"sha256", sha256_hex(exe_)}, {"size", exe_.size()}, {"note", "x"}}.dump());
  EXPECT_EQ(app().value("prepare_claude_desktop_code")["reused"], true);
}

TEST_F(CodePrepare, ALinkedComponentFolderIsRefusedUntouched) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  set_running(false);
  fs::create_directories(env_.root() / "elsewhere");
  fs::create_directories(base() / "Claude-3p");
  fs::create_directory_symlink(env_.root() / "elsewhere", root());
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), "组件缓存目录不是普通文件夹，未修改。");
  EXPECT_TRUE(names_in(env_.root() / "elsewhere").empty());
}

TEST_F(CodePrepare, RefusalsBeforeAnyChange) {
  // Not installed: nothing read or written.
  ps_.script({{"rules", {{{"script", "claude-desktop-running"}, {"stdout", "closed"}}}}});
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), "请先安装 Claude Desktop。");
  EXPECT_FALSE(fs::exists(base() / "Claude-3p"));
  set_running(false);

  // Claude-3p a file, claude-code a link.
  write_file(base() / "Claude-3p", "file");
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), "组件缓存目录不是普通文件夹，未修改。");
  fs::remove(base() / "Claude-3p");

  // Claude Desktop running.
  old_version_folder();
  set_running(true);
  EXPECT_EQ(app().error("prepare_claude_desktop_code"),
            "请从系统托盘完全退出 Claude Desktop 后，点击“修复安装”继续准备对话组件。");
  expect_old_folder_kept();
  set_running(false);

  // A stale download lock stays where it is.
  write_file(root() / ".corvane-download-2.1.295.lock", "");
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), kLockHeld);
  EXPECT_TRUE(fs::exists(root() / ".corvane-download-2.1.295.lock"));
  fs::remove(root() / ".corvane-download-2.1.295.lock");
  expect_old_folder_kept();

  // The release names another digest (a digest differing only in case is fine).
  {
    std::lock_guard lock(mutex_);
    release_sha_ = std::string(64, 'e');
  }
  EXPECT_EQ(app().error("prepare_claude_desktop_code"),
            "后台组件与 Desktop 要求的 Code 2.1.295 或官方校验值不匹配，未下载或替换。");
  EXPECT_EQ(service_.requests_to(kPackagePath), 0u);
  expect_old_folder_kept();
  {
    std::lock_guard lock(mutex_);
    release_sha_ = test::ascii_upper(sha256_hex(package_));
  }
  EXPECT_EQ(app().value("prepare_claude_desktop_code")["reused"], false);

  // LOCALAPPDATA unset (after start-up, which would fill it in).
  env_.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), "Desktop 组件版本、校验值或缓存路径无效。");
}

TEST_F(CodePrepare, SecondPreparationIsRefusedAtOnce) {
  std::promise<void> release;
  {
    std::lock_guard lock(mutex_);
    hold_ = release.get_future().share();
  }
  std::promise<platform::Reply> first;
  app().desktop().call_async("prepare_claude_desktop_code", "{}", [&](platform::Reply r) { first.set_value(r); });
  // The first call holds the download lock while it waits for the release service.
  for (int i = 0; i < 600 && service_.requests_to(kComponentPath) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(service_.requests_to(kComponentPath), 1u);
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), kLockHeld);
  release.set_value();
  auto done = first.get_future().get();
  ASSERT_TRUE(done.ok) << done.body;
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(CodePrepare, PackageAndDecodeFaults) {
  app();
  old_version_folder();
  const std::string good = zstd_bytes(exe_);
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::string package;
    const char* error;
    std::uint64_t limit = 1073741824;
  } cases[] = {
      {"damaged", damaged, "组件解压失败："},
      {"truncated", good.substr(0, good.size() - 7), "组件解压失败：压缩数据不完整，已到达文件末尾"},
      {"foreign", "PK\x03\x04 not zstandard at all", "组件解压失败：Unknown frame descriptor"},
      // libzstd's default window limit (2^27 bytes) bounds the decoder's memory.
      {"window of 2^28", test::zstd_stream_bytes(exe_, 28), "组件解压失败：Frame requires too much memory for decoding"},
      {"empty", "", "组件解压失败：压缩数据不完整，已到达文件末尾"},
      {"one byte", zstd_bytes("M"), "组件解压后大小无效，原组件未替换。"},
      {"no MZ", zstd_bytes("ZM" + std::string(100, 'x')), "组件不是有效的 Windows 程序，原组件未替换。"},
      {"over the limit", zstd_bytes("MZ" + std::string(5000, 'x')), "组件解压后大小无效，原组件未替换。", 4096},
  };
  for (const auto& c : cases) {
    settings().desktop.code_decode_limit = c.limit;
    use_package(c.package);
    const std::string got = app().error("prepare_claude_desktop_code");
    EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.what << ": " << got;
    expect_old_folder_kept();
  }
  // The decode limit itself is fine.
  settings().desktop.code_decode_limit = 4096;
  use_package(zstd_bytes("MZ" + std::string(4094, 'x')));
  EXPECT_EQ(app().value("prepare_claude_desktop_code")["reused"], false);
}

TEST_F(CodePrepare, PublicationFaultsKeepTheOldFolder) {
  app();
  const auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  const std::string busy_text = testing::os_error_display(16, 170);  // EBUSY; ERROR_BUSY
  struct Case {
    const char* what;
    std::vector<CodeRename> failing;
    std::string error;
    bool old_in_backup;
  } cases[] = {
      {"V to B", {CodeRename::VersionToBackup}, "请完全退出 Claude Desktop 后再准备组件；未替换原目录：" + busy_text, false},
      {"S to V", {CodeRename::StageToVersion}, "发布 Code 组件失败：" + busy_text, false},
      {"S to V and back", {CodeRename::StageToVersion, CodeRename::BackupToVersion},
       "部署失败：" + busy_text + "；恢复原目录失败：" + busy_text + "；备份位于 ", true},
  };
  for (const auto& c : cases) {
    old_version_folder();
    RenameFault fault([&](CodeRename step) -> std::optional<std::error_code> {
      for (auto f : c.failing) {
        if (f == step) return busy;
      }
      return std::nullopt;
    });
    const std::string got = app().error("prepare_claude_desktop_code");
    EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.what << ": " << got;
    if (!c.old_in_backup) {
      expect_old_folder_kept();
    } else {
      const fs::path backup = utf8_path(got.substr(c.error.size()));
      EXPECT_EQ(backup.parent_path(), root());
      EXPECT_EQ(testing::read_file(backup / "old.txt"), "keep me");
      EXPECT_FALSE(fs::exists(version_dir()));
      EXPECT_EQ(leftovers(), std::vector<std::string>());
      fs::rename(backup, version_dir());
    }
  }
}

TEST_F(CodePrepare, TestBuildUsesItsOwnPackages) {
  const fs::path res = env_.root() / "res";
  app({.identifier = "com.corvane.desktop.test", .resource_dir = res});
  write_file(res / "resources/test-packages/claude-code-2.1.295-win32-x64.exe.zst", package_);
  EXPECT_EQ(app().value("prepare_claude_desktop_code")["reused"], false);
  EXPECT_TRUE(service_.requests().empty());

  // A local package with another digest, or one past 512 MiB, is never decoded.
  old_version_folder();
  fs::remove_all(version_dir());
  old_version_folder();
  write_file(res / "resources/test-packages/claude-code-2.1.295-win32-x64.exe.zst", package_ + "x");
  const char* kMismatch = "Code 组件压缩包与 Desktop 内置的官方 SHA-256 不一致，原组件未替换。";
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), kMismatch);
  expect_old_folder_kept();
  fs::resize_file(res / "resources/test-packages/claude-code-2.1.295-win32-x64.exe.zst", 536870913);
  EXPECT_EQ(app().error("prepare_claude_desktop_code"), kMismatch);
  expect_old_folder_kept();

  // Without the package the release service is asked.
  fs::remove_all(res);
  EXPECT_EQ(app().value("prepare_claude_desktop_code")["reused"], false);
  EXPECT_EQ(service_.requests_to(kComponentPath), 1u);
}

TEST_F(CodePrepare, Wiring) {
  // The route goes through the gateway: a port of its own, never the one a parallel test or a
  // running Corvane holds.
  settings().desktop.gateway_port = static_cast<std::uint16_t>(testing::free_port());
  ps_.script({{"rules", {{{"script", "claude-desktop-running"}, {"stdout", "closed"}}}}});
  const json out = app().value("configure_claude_desktop",
                               {{"provider", {{"baseUrl", "https://api.example.com"}, {"apiKey", "k"}, {"model", "m"}}}});
  ASSERT_TRUE(out["message"].is_string()) << out;
  const std::string message = out["message"];
  EXPECT_EQ(message.substr(message.find('\n') + 1), "Code 首次组件未就绪：请先安装 Claude Desktop。");
  EXPECT_EQ(out["codePrepared"], false);

  set_running(false);
  const json ready = app().value("configure_claude_desktop",
                                 {{"provider", {{"baseUrl", "https://api.example.com"}, {"apiKey", "k"}, {"model", "m"}}}});
  EXPECT_EQ(ready["codePrepared"], true);
  const std::string second = ready["message"];
  EXPECT_EQ(second.substr(second.find('\n') + 1), "对话组件已就绪。");

  set_prepare_desktop_code(app().handle(), [](const AppHandle&) -> Result<nlohmann::ordered_json> {
    throw std::runtime_error("worker gone");
  });
  const std::string thrown = app().error("prepare_claude_desktop_code");
  EXPECT_EQ(thrown, "task panicked: worker gone");
  set_prepare_desktop_code(app().handle(), {});
}

}  // namespace
}  // namespace corvane::desktop_code
