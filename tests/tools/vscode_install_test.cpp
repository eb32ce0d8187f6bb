// The VS Code user installer: its sources, the signature check, the silent run, the Path and
// the desktop shortcut.
#include "tools/vscode_install.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/shown_path.h"
#include "tools/installer_support.h"
#include "tools/package_install.h"
#include "tools/release_lookup.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::standin_binary;
using corvane::testing::write_file;
using nlohmann::json;

class VscodeInstall : public test::InstallerTest {
 protected:
  VscodeInstall() {
    root_ = env_.root() / "My Tools";
    save_root();
    settings().tools.vscode_update_host = test::kUpdateHost;
    installer_bytes_ = read_file(standin_binary());
    // The hash is computed from the same bytes that serve_storage() and serve_vendor() send, so a
    // download with status 200 passes the SHA-256 check.
    settings().tools.vscode_package.sha256 = sha_of(installer_bytes_);
    // The installer leaves Code.exe in the folder named by /DIR=.
    installer().script({{"default", {{"write_files", {{"{argrest:/DIR=}/Code.exe", "code"}}}}}});
    // The output starts with a UTF-8 byte order mark and a noise line, yet success() expects the
    // .lnk path alone, so the code under test has to pick the path out of it.
    powershell().rule({{"script", "corvane-vscode-shortcut"},
                       {"stdout", "\xEF\xBB\xBFnoise\r\nC:\\Users\\me\\Desktop\\Visual Studio Code.lnk\r\n"}});
  }
  fs::path target() const { return root_ / "VSCode"; }
  fs::path cache_file() const { return root_ / "cache" / settings().tools.vscode_package.file_name; }
  // The installer as it lands in the cache: the stand-in program served as the package.
  Standin installer() const { return Standin::at(cache_file()); }
  void serve_storage(int status = 200) {
    // The setting holds a URL path with a leading slash, while the server takes it without one:
    // "/a/b" is registered as "a/b". An empty path would make substr(1) throw.
    server_.file(served_path(settings().tools.vscode_package).substr(1), status, status == 200 ? installer_bytes_ : "no");
  }
  void serve_vendor(int status = 200) {
    server_.file(settings().tools.vscode_update_path.substr(1), status, status == 200 ? installer_bytes_ : "gone");
  }
  Result<std::string> install() { return install_vscode_setup(target(), std::nullopt); }
  // Only the note about the source varies; the shortcut path at the end is the one scripted in the
  // constructor.
  std::string success(const std::string& note) const {
    return note + "，已完成 SHA-256 和微软数字签名校验，并静默安装 VS Code\n桌面快捷方式：C:\\Users\\me\\Desktop\\Visual Studio Code.lnk";
  }

  std::string installer_bytes_;
};

TEST_F(VscodeInstall, CachedInstallerRunsSilentlyAndMakesTheShortcut) {
  Standin::place(cache_file(), {{"default", {{"write_files", {{"{argrest:/DIR=}/Code.exe", "code"}}}}}});
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, success("已复用本机缓存"));
  // Nothing is served in this test, and a cache hit must not send even one request.
  EXPECT_TRUE(server_.requests().empty());

  auto sign = runs_of("corvane-vscode-signature");
  ASSERT_EQ(sign.size(), 1u);
  EXPECT_EQ(sign[0].args().at(2), "-EncodedCommand");
  EXPECT_NE(sign[0].script.find("Get-AuthenticodeSignature -LiteralPath '" + shown_path(cache_file()) + "'"), std::string::npos);
  // -cne compares case-sensitively, so a signer name that differs only in letter case does not
  // match.
  EXPECT_NE(sign[0].script.find("-cne 'Microsoft Corporation'"), std::string::npos);

  auto runs = installer().calls();
  ASSERT_EQ(runs.size(), 1u);
  // Comparing the whole vector also fixes the order and rules out extra switches. "!runcode"
  // deselects the task that starts VS Code after setup, and the /DIR= value stays one argument
  // although "My Tools" contains a space.
  EXPECT_EQ(runs[0].args(), (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                      "/MERGETASKS=desktopicon,!runcode", "/DIR=" + shown_path(target())}));
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(target() / "bin")});
  auto shortcut = runs_of("corvane-vscode-shortcut");
  ASSERT_EQ(shortcut.size(), 1u);
  EXPECT_EQ(shortcut[0].var("CORVANE_VSCODE"), shown_path(target() / "Code.exe"));
  EXPECT_EQ(shortcut[0].args().at(2), "-Command");
}

TEST_F(VscodeInstall, SourceNotesAndTheClientsUserAgent) {
  serve_storage();
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, success("已从腾讯 COS 下载"));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].get_header_value("User-Agent"), "Corvane");

  auto release = release_of("vscode", "vscode-release.exe", installer_bytes_);
  // The release package lands in the download cache: its stand-in script goes beside it.
  Standin::at(download_cache_path(release_cache_name(release))).script(
      {{"default", {{"write_files", {{"{argrest:/DIR=}/Code.exe", "code"}}}}}});
  corvane::testing::HeadlessApp app;
  // The same success text is expected here, so a release package must go through the same checks,
  // silent run and shortcut as the configured one.
  auto from_release = install_tool_package(app.handle(), "vscode", root_, release);
  ASSERT_TRUE(from_release.ok()) << from_release.error();
  EXPECT_EQ(*from_release, success("已从后台配置的腾讯 COS 下载安装包"));
}

TEST_F(VscodeInstall, VendorHostAfterTheObjectStorage) {
  serve_storage(404);
  serve_vendor();
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, success("腾讯 COS 下载失败，已从微软官网下载同版本安装包"));
  // Covers the failed storage request as well as the vendor download.
  for (const auto& req : server_.requests()) EXPECT_EQ(req.get_header_value("User-Agent"), "Corvane");

  // Without this the next install() would reuse the cached package and never reach the failing
  // sources.
  fs::remove(cache_file());
  settings().tools.vscode_update_path = "/gone";
  auto both = install();
  ASSERT_FALSE(both.ok());
  const std::string storage_url =
      "https://" + std::string(test::kStorageHost) + settings().tools.vscode_package.url_path;
  // Both failures are reported, in the order the sources were tried, each with its status and URL.
  EXPECT_EQ(both.error(), "VS Code 下载失败\n腾讯 COS：下载失败：HTTP 404 Not Found · " + storage_url +
                              "\n微软官网：下载失败：HTTP 404 Not Found · https://" + test::kUpdateHost + "/gone");
}

TEST_F(VscodeInstall, SignatureAndInstallerFailures) {
  Standin::place(cache_file(), {{"default", {{"write_files", {{"{argrest:/DIR=}/Code.exe", "code"}}}}}});
  powershell().rule({{"script", "corvane-vscode-signature"}, {"stdout", "NotSigned"}, {"stderr", "bad"}, {"exit", 1}});
  EXPECT_EQ(install().error(), "VS Code 安装包微软数字签名无效，已停止安装\nNotSigned\nbad");
  // A failed signature must stop the install before the package is started.
  EXPECT_EQ(installer().call_count(), 0u);

  // An empty script drops the failing rule, so the signature check passes again and the installer
  // itself is reached.
  powershell().script(json::object());
  installer().script({{"default", {{"stdout", "o"}, {"stderr", "e"}, {"exit", 2}}}});
  EXPECT_EQ(install().error(), "VS Code 官方安装包执行失败\no\ne");
  installer().script({{"default", {{"sleep_ms", 5000}}}});
  settings().tools.vscode_installer_limit = std::chrono::milliseconds(1000);
  EXPECT_EQ(install().error(), "VS Code 安装未完成，安装包已保留供重试：命令执行超过 1 秒，已自动终止");
  EXPECT_TRUE(fs::exists(cache_file()));

  // The slow installer script is still in place, but the signature check times out first, so its
  // own message is expected.
  powershell().rule({{"script", "corvane-vscode-signature"}, {"sleep_ms", 5000}});
  settings().tools.vscode_signature_limit = std::chrono::milliseconds(1000);
  EXPECT_EQ(install().error(), "VS Code 微软数字签名检查失败，已停止安装：命令执行超过 1 秒，已自动终止");
}

TEST_F(VscodeInstall, ShortcutNeedsCodeExe) {
  // The installer succeeds but leaves a differently named program, so the error has to say that VS
  // Code is installed and only the shortcut is missing.
  Standin::place(cache_file(), {{"default", {{"write_files", {{"{argrest:/DIR=}/Code - Insiders.exe", "x"}}}}}});
  EXPECT_EQ(install().error(), "VS Code 已安装，但未找到 Code.exe，无法创建桌面快捷方式");
  EXPECT_EQ(installer().call_count(), 1u);
  EXPECT_TRUE(runs_of("corvane-vscode-shortcut").empty());

  write_file(target() / "Code.exe", "code");
  powershell().script({{"rules", {{{"script", "corvane-vscode-shortcut"}, {"stderr", "Desktop folder not found"}, {"exit", 1}}}}});
  EXPECT_EQ(create_vscode_shortcut().error(), "创建 VS Code 桌面快捷方式失败：Desktop folder not found");
}

// The shortcut starts what it points at: a Code.exe another account could have planted or
// changed is passed over for the next candidate, and with none left there is no shortcut.
TEST_F(VscodeInstall, ShortcutSkipsPlantedCodeExe) {
  CORVANE_SKIP_WITHOUT_OWNERS();
  const fs::path planted = target() / "Code.exe";
  // The next candidate after the target folder; it is absent in the first half of each case and
  // present in the second.
  const fs::path other = env_.localappdata() / "Programs/Microsoft VS Code/Code.exe";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"owned by another account", [&] { ASSERT_TRUE(corvane::testing::give_to_another_account(planted)); }},
      {"in a folder others can write", [&] { fs::permissions(target(), fs::perms::all, fs::perm_options::replace); }},
  };
  for (const auto& c : cases) {
    // Removing the folder also discards the open permissions or foreign owner left by the previous
    // case.
    fs::remove_all(target());
    fs::remove_all(other.parent_path());
    write_file(planted, "code");
    c.plant();
    powershell().script(json::object());
    // Recorded calls would otherwise carry over, and the second case would count the shortcut run
    // of the first.
    powershell().clear_calls();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(create_vscode_shortcut().error(), "VS Code 已安装，但未找到 Code.exe，无法创建桌面快捷方式") << c.name;
    // Reading the captured text also ends the capture, which must happen before the next one
    // starts because gtest allows only one at a time.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("检测跳过 " + shown_path(planted) + "："), std::string::npos)
        << c.name;
    EXPECT_TRUE(runs_of("corvane-vscode-shortcut").empty()) << c.name;

    // The planted file stays where it is, so success now depends on passing it over and going on
    // to this one.
    write_file(other, "code");
    powershell().rule({{"script", "corvane-vscode-shortcut"}, {"stdout", "C:\\Users\\me\\Desktop\\Visual Studio Code.lnk"}});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(create_vscode_shortcut().ok()) << c.name;
    ::testing::internal::GetCapturedStderr();
    const auto shortcut = runs_of("corvane-vscode-shortcut");
    ASSERT_EQ(shortcut.size(), 1u) << c.name;
    EXPECT_EQ(shortcut[0].var("CORVANE_VSCODE"), shown_path(other)) << c.name;
  }
}

}  // namespace
}  // namespace corvane::tools
