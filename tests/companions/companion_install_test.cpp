// Installing and removing CC Switch and Clash Verge against stand-in PowerShell and a local
// release service.
#include "companion_support.h"
#include "companions/cc_switch.h"
#include "companions/companion_install.h"
#include "lib/common/download.h"
#include "lib/common/elevated_copy.h"
#include "lib/common/powershell.h"
#include "lib/common/path_utf8.h"
#include "lib/install_root.h"
#include "platform/os.h"
#include "support/headless_app.h"
#include "support/release_service_support.h"
#include "tools/tool_catalogue.h"

namespace corvane::companions {
namespace {
namespace fs = std::filesystem;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;
using test::calls_named;
using tools::test::release_entry;

const std::string kPackage = "fixed package bytes";
const std::string kNoFile = "CC Switch 安装程序已结束，但没有找到程序文件。请检查安装日志：";

std::string sha256_of(const std::string& text, const TempEnv& env) {
  const auto f = env.root() / "digest.bin";
  write_file(f, text);
  return sha256_file(f).value();
}

TEST(ExitCodes, CcSwitchInstallTable) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt},
      {3010, std::nullopt},
      {1603, "CC Switch 安装失败。请先退出正在运行的 CC Switch，然后重试。"},
      {1618, "Windows 正在安装其他软件，请等待完成后重试。"},
      {1625, "系统策略禁止安装 CC Switch，请使用管理员账户重试。"},
      {1638, "电脑中已有另一个版本的 CC Switch，请先卸载旧版本后重试。"},
      {1639, "CC Switch 安装参数无效，请重新打开最新测试版后再试。"},
      {1602, "CC Switch 安装失败（系统代码 1602）。"},
      {1, "CC Switch 安装失败（系统代码 1）。"},
      {0xC0000005u, "CC Switch 安装失败（系统代码 -1073741819）。"},
  };
  for (const auto& c : cases) EXPECT_EQ(cc_switch_install_failure(c.code), c.text) << c.code;
}

TEST(ExitCodes, UninstallAndClashVergeTables) {
  for (std::uint32_t ok : {0u, 1605u, 3010u}) EXPECT_TRUE(cc_switch_uninstall_succeeded(ok)) << ok;
  for (std::uint32_t bad : {1u, 1223u, 1602u, 0xC0000005u}) EXPECT_FALSE(cc_switch_uninstall_succeeded(bad)) << bad;
  EXPECT_EQ(cc_switch_uninstall_failure_text(1223), "CC Switch 卸载失败（系统代码 1223）。");
  EXPECT_EQ(cc_switch_uninstall_failure_text(0xC0000005u), "CC Switch 卸载失败（系统代码 -1073741819）。");

  EXPECT_EQ(clash_verge_install_failure(0), std::nullopt);
  EXPECT_EQ(clash_verge_install_failure(1223), "已取消管理员授权，Clash Verge 尚未安装。请重试并在 Windows 弹窗中选择“是”。");
  EXPECT_EQ(clash_verge_install_failure(3010), "Clash Verge 安装失败（系统代码 3010）。");
  EXPECT_EQ(clash_verge_install_failure(1602), "Clash Verge 安装失败（系统代码 1602）。");
  EXPECT_EQ(clash_verge_install_failure(0xC0000005u), "Clash Verge 安装失败（系统代码 -1073741819）。");
  EXPECT_EQ(clash_verge_uninstall_failure_text(1223), "Clash Verge 卸载失败（系统代码 1223）。");
}

// msiexec runs, with administrator rights, from the system folder on the checked copy of the
// package in the administrators' folder, never on the download; whatever stands where the log
// goes is removed first; every value enters as a literal.
TEST(InstallerScript, MsiexecRunsTheCheckedCopyAndValuesEnterAsLiteralsOnly) {
  TempEnv env;
  const std::string digest(64, 'a');
  auto script = cc_switch_installer_script(VerifiedFile{"C:\\d\\it's.msi", digest}, "C:\\o'k\\CC Switch",
                                           "C:\\P\\l'og.log", "C:\\S'ys\\msiexec.exe");
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script_tag(*script), "cc-switch-install");
  auto copy = verified_copy_text(VerifiedFile{"C:\\d\\it's.msi", digest});
  ASSERT_TRUE(copy);
  const std::string body = strip_script_tag(*script);
  EXPECT_NE(body.find(*copy), std::string::npos) << body;
  EXPECT_NE(body.find("$target='C:\\o''k\\CC Switch'; $log='C:\\P\\l''og.log'; if(Test-Path -LiteralPath $log){ "
                      "(Get-Item -LiteralPath $log -Force).Delete() }; $arguments='/i \"'+$corvaneVerified+'\" "
                      "INSTALLDIR=\"'+$target+'\" /qn /norestart /L*v \"'+$log+'\"'; $process=Start-Process -FilePath "
                      "'C:\\S''ys\\msiexec.exe' -ArgumentList $arguments -Wait -PassThru; "
                      "$corvaneCode=$process.ExitCode"),
            std::string::npos)
      << body;
  EXPECT_LT(body.find(*copy), body.find("msiexec.exe"));
  EXPECT_EQ(body.find("WINDIR"), std::string::npos);
}

// The elevated msiexec's log is never written in the user's temporary folder (a link placed
// there would turn it into an administrator's write anywhere): it lies in the folder the
// elevated script takes for the administrators.
TEST(InstallerScript, TheLogLiesInTheAdministratorsFolder) {
  TempEnv env;
  const auto machine = machine_data_folder();
  ASSERT_TRUE(machine);
  EXPECT_EQ(cc_switch_install_log(), *machine / "Corvane" / "cc-switch-install.log");
  EXPECT_FALSE(tools::lies_within(*cc_switch_install_log(), env.tmp(), platform::is_windows()));
}

TEST(ProductCode, OnlyABracedGuid) {
  EXPECT_TRUE(is_product_code("{12345678-ABCD-ef01-2345-6789abcdef01}"));
  for (const auto* bad : {"", "{12345678-ABCD-ef01-2345-6789abcdef0}", "12345678-ABCD-ef01-2345-6789abcdef01",
                          "{12345678-ABCD-ef01-2345-6789abcdef01}\n", "{12345678-ABCD-ef01-2345-6789abcdef01} /qb",
                          "{12345678-ABCD-ef01-2345-6789abcdefgh}"}) {
    EXPECT_FALSE(is_product_code(bad)) << bad;
  }
}

class Install : public test::CompanionTest {
 protected:
  Install() {
    auto& s = settings().companions;
    s.object_storage_host = tools::test::kStorageHost;
    s.cc_switch_url_path = "/fixed/cc-switch.msi";
    s.cc_switch_sha256 = sha256_of(kPackage, env_);
    s.clash_verge_url_path = "/fixed/clash.exe";
    s.clash_verge_sha256 = s.cc_switch_sha256;
    service_.file("fixed/cc-switch.msi", 200, kPackage);
    service_.file("fixed/clash.exe", 200, kPackage);
  }
  fs::path root_exe() const { return root_ / "CC Switch/cc-switch.exe"; }

  tools::test::ReleaseServer service_;
  fs::path root_ = set_install_root();
};

TEST_F(Install, FixedPackageOverTheSameVersion) {
  write_file(root_exe(), "x");
  ps_.script({{"rules",
               {{{"script", "corvane-elevate"}, {"exit", 0}},
                {{"script", "corvane-product-version"}, {"stdout", "3.20.2"}}}}});
  auto done = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->ok) << done->message;
  EXPECT_EQ(done->message, "CC Switch 安装成功。");
  EXPECT_EQ(done->file, path_utf8(download_cache_path("CC-Switch-v3.20.2-Windows.msi")));
  ASSERT_TRUE(done->detected);
  EXPECT_EQ(done->detected->path, test::shown_path(root_exe()));
  EXPECT_EQ(service_.requests_to("/fixed/cc-switch.msi"), 1u);

  const auto runs = test::elevated_calls(ps_, "cc-switch-install");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args()[2], "-Command");
  const auto expected = cc_switch_installer_script(
      VerifiedFile{done->file, settings().companions.cc_switch_sha256}, root_ / "CC Switch",
      *cc_switch_install_log(), env_.root() / "Windows" / "System32" / "msiexec.exe");
  EXPECT_EQ(test::elevated_inner(runs[0].script), *expected);
}

TEST_F(Install, UpToDateReleaseNeedsNoInstallRoot) {
  fs::remove(env_.appdata() / "Corvane/install-root.txt");
  const auto exe = env_.localappdata() / "Programs/CC Switch/cc-switch.exe";
  write_file(exe, "x");
  service_.list_releases({release_entry("cc-switch", "3.20.2", "cc.msi")});
  ps_.script({{"rules", {{{"script", "corvane-product-version"}, {"stdout", "3.21.0"}}}}});
  auto done = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->ok);
  EXPECT_EQ(done->message, "当前已安装 3.21.0，无需更新。");
  EXPECT_TRUE(test::elevated_calls(ps_, "cc-switch-install").empty());
}

TEST_F(Install, RefusalsBeforeAnyDownload) {
  service_.list_releases({release_entry("cc-switch", "3.21.0", "cc.msi")});
  EXPECT_EQ(install_cc_switch_package(std::string("3.20.9")).error(), "发布版本已变更或已下架，请重新检查更新");

  service_.list(404, "");
  write_file(env_.appdata() / "Corvane/install-root.txt", "  \n");
  auto blank = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->ok);
  EXPECT_EQ(blank->message, "请先选择工具安装路径");
  EXPECT_EQ(blank->stderr_text, "请先选择工具安装路径");
  EXPECT_EQ(service_.requests_to("/fixed/cc-switch.msi"), 0u);
  EXPECT_EQ(service_.requests_to("/cc.msi"), 0u);
  EXPECT_TRUE(test::elevated_calls(ps_, "cc-switch-install").empty());
}

// Both setups install into the saved root: one that another account could change gets
// neither, before any download.
TEST_F(Install, ASavedRootOthersCouldChangeIsRefusedBeforeAnyDownload) {
  CORVANE_SKIP_WITHOUT_OWNERS() << " (the rule is tested on fixed descriptors: WindowsDescriptor.*)";
  service_.list(404, "");
  fs::create_directories(root_);
  ASSERT_TRUE(corvane::testing::give_to_another_account(root_));
  ::testing::internal::CaptureStderr();
  auto cc = install_cc_switch_package(std::nullopt);
  auto clash = install_clash_verge_package(std::nullopt);
  (void)::testing::internal::GetCapturedStderr();
  for (const auto* done : {&cc, &clash}) {
    ASSERT_TRUE(*done) << done->error();
    EXPECT_FALSE((*done)->ok);
    EXPECT_EQ((*done)->message, kRootOpenToOthersText);
  }
  EXPECT_EQ(service_.requests_to("/fixed/cc-switch.msi") + service_.requests_to("/fixed/clash.exe"), 0u);
  EXPECT_TRUE(test::elevated_calls(ps_, "cc-switch-install").empty());
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
}

TEST_F(Install, BadDigest) {
  settings().companions.cc_switch_sha256 = std::string(64, 'b');
  auto done = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->ok);
  EXPECT_EQ(done->message, "下载或校验 CC Switch 失败：安装包校验失败：期望 " + std::string(64, 'b') + "，实际 " +
                               sha256_of(kPackage, env_));
}

TEST_F(Install, ExecutableThatAppearsLateOrNever) {
  // Never: the first detection and ten more, then the log text.
  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 0}}}}});
  auto never = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(never);
  EXPECT_FALSE(never->ok);
  // The log the elevated msiexec wrote in the administrators' folder, never in the user's temporary one.
  EXPECT_EQ(never->message, kNoFile + cc_switch_install_log()->string());
  EXPECT_EQ(calls_named(ps_, "cc-switch-uninstall-query").size(), 11u);

  // Late: the executable shows up during the third query; the fourth detection finds it.
  ps_.clear_calls();
  ps_.script({{"rules",
               {{{"script", "corvane-elevate"}, {"exit", 0}},
                {{"script", "cc-switch-uninstall-query"}, {"call", 8},
                 {"write_files", {{root_exe().string(), "x"}}}},
                {{"script", "corvane-product-version"}, {"stdout", "3.20.2"}}}}});
  auto late = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->ok) << late->message;
  ASSERT_TRUE(late->detected);
  EXPECT_EQ(late->detected->path, test::shown_path(root_exe()));
  EXPECT_GE(calls_named(ps_, "cc-switch-uninstall-query").size(), 2u);
}

TEST_F(Install, ReleaseWhoseVersionCannotBeRead) {
  service_.file("cc-3.21.msi", 200, kPackage);
  service_.list_releases({release_entry("cc-switch", "3.21.0", "cc-3.21.msi", sha256_of(kPackage, env_))});
  ps_.script({{"rules",
               {{{"script", "corvane-elevate"}, {"exit", 0}, {"write_files", {{root_exe().string(), "x"}}}},
                {{"script", "corvane-product-version"}, {"exit", 1}}}}});
  auto done = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->ok);
  EXPECT_EQ(done->message,
            "安装程序已结束，但尚未检测到目标版本 3.21.0（当前：）。请关闭软件后重试，或检查是否存在另一份旧安装。");
  EXPECT_EQ(service_.requests_to("/cc-3.21.msi"), 1u);
}

TEST_F(Install, InstallerFailures) {
  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 1}}}}});
  auto generic = install_cc_switch_package(std::nullopt);
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->message, "CC Switch 安装失败（系统代码 1）。");
  EXPECT_FALSE(generic->detected);

  settings().companions.installer_limit = std::chrono::milliseconds(1500);
  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"sleep_ms", 5000}}}}});
  EXPECT_EQ(install_cc_switch_package(std::nullopt).error(), "启动 CC Switch 安装程序失败：命令执行超过 1 秒，已自动终止");
}

TEST_F(Install, CommandHandsTheWantedVersion) {
  service_.list_releases({release_entry("cc-switch", "3.21.0", "cc.msi")});
  corvane::testing::HeadlessApp app;
  // An unlisted version reaches the lookup; none (absent or null) looks for the newest.
  EXPECT_EQ(app.error("install_cc_switch", {{"expectedVersion", "3.20.2"}}), "发布版本已变更或已下架，请重新检查更新");
  write_file(env_.appdata() / "Corvane/install-root.txt", "");
  for (const json& args : {json::object(), json{{"expectedVersion", nullptr}}}) {
    EXPECT_EQ(app.call("install_cc_switch", args).body,
              R"({"ok":false,"message":"请先选择工具安装路径","stderr":"请先选择工具安装路径"})");
  }
}

class Uninstall : public Install {
 protected:
  void installed() {
    write_file(root_exe(), "x");
  }
};

TEST_F(Uninstall, NotInstalledRunsNothing) {
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.call("uninstall_cc_switch").body, R"({"ok":true,"message":"CC Switch 当前未安装。"})");
  EXPECT_TRUE(calls_named(ps_, "msi-product-code").empty());
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
}

TEST_F(Uninstall, ProductCodeLookup) {
  installed();
  ps_.script({{"rules", {{{"script", "msi-product-code"}, {"exit", 2}, {"stdout", "partial"}, {"stderr", "denied"}}}}});
  EXPECT_EQ(uninstall_cc_switch_package().error(), "读取卸载信息失败\npartial\ndenied");
  const auto runs = calls_named(ps_, "msi-product-code");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].script.find("$pattern = 'CC Switch*'"), std::string::npos);

  for (const auto* answer : {"", "not-a-guid", "{12345678-ABCD-ef01-2345-6789abcdef01}'; calc; '"}) {
    ps_.script({{"rules", {{{"script", "msi-product-code"}, {"stdout", answer}}}}});
    auto r = uninstall_cc_switch_package();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->message, "没有找到 CC Switch 的 MSI 卸载信息，请在 Windows“已安装的应用”中卸载。") << answer;
  }
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
}

TEST_F(Uninstall, ElevatedMsiexecAndBothOutcomes) {
  installed();
  const std::string code = "{12345678-ABCD-ef01-2345-6789abcdef01}";
  ps_.script({{"rules",
               {{{"script", "msi-product-code"}, {"stdout", code + "\r\n"}},
                {{"script", "corvane-elevate"}, {"exit", 0}}}}});
  auto still = uninstall_cc_switch_package();
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(still->message, "CC Switch 卸载后仍能检测到，请退出程序后重试。");
  EXPECT_FALSE(still->detected);

  const auto runs = calls_named(ps_, "corvane-elevate");
  ASSERT_EQ(runs.size(), 1u);
  const std::string inner = test::elevated_inner(runs[0].script);
  const auto msiexec = (env_.root() / "Windows" / "System32" / "msiexec.exe").string();
  EXPECT_NE(inner.find("$program='" + msiexec + "'"), std::string::npos) << inner;
  EXPECT_NE(inner.find("$arguments=@('/x','" + code + "','/qn','/norestart')"), std::string::npos) << inner;

  ps_.script({{"rules",
               {{{"script", "msi-product-code"}, {"stdout", code}},
                {{"script", "corvane-elevate"}, {"exit", 0}, {"remove_files", {root_exe().string()}}}}}});
  auto gone = uninstall_cc_switch_package();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->ok);
  EXPECT_EQ(gone->message, "CC Switch 已卸载。用户配置已保留。");
  ASSERT_TRUE(gone->detected);
  EXPECT_FALSE(gone->detected->installed);

  installed();
  ps_.script({{"rules",
               {{{"script", "msi-product-code"}, {"stdout", code}}, {{"script", "corvane-elevate"}, {"exit", 2}}}}});
  EXPECT_EQ(uninstall_cc_switch_package()->message, "CC Switch 卸载失败（系统代码 2）。");
}

TEST_F(Uninstall, WithoutAnAbsoluteSystemFolder) {
  installed();
  // A WINDIR of the user's own names no system folder; a relative one is none.
  env_.set("WINDIR", path_utf8(env_.root() / "Windows"));
  env_.set_system_folder("Windows/System32");
  EXPECT_EQ(uninstall_cc_switch_package().error(), "无法确定 Windows 系统目录，未卸载 CC Switch。");
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
}

TEST_F(Install, ClashVergeSetupAndUninstaller) {
  const auto kept = clash_verge_kept_uninstaller();
  ASSERT_TRUE(kept);
  const auto machine = machine_data_folder();
  ASSERT_TRUE(machine);
  EXPECT_EQ(*kept, *machine / "Corvane" / "Clash Verge" / "Uninstall.exe");
  ps_.script({{"rules",
               {{{"script", "corvane-elevate"},
                 {"exit", 0},
                 {"write_files", {{(root_ / "Clash Verge/Clash Verge.exe").string(), "x"}}}},
                {{"script", "corvane-product-version"}, {"stdout", "2.5.2"}}}}});
  auto done = install_clash_verge_package(std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->ok) << done->message;
  EXPECT_EQ(done->message, "Clash Verge 安装成功。");
  EXPECT_EQ(done->file, download_cache_path("Clash.Verge_2.5.2_x64-setup.exe").string());
  const auto runs = calls_named(ps_, "corvane-elevate");
  ASSERT_EQ(runs.size(), 1u);
  // The setup runs elevated from a checked copy in the administrators' folder, never from the
  // download the user's processes could change; right after it, its uninstaller is kept in a
  // fresh folder of the administrators.
  const std::string inner = test::elevated_inner(runs[0].script);
  EXPECT_EQ(script_tag(inner), "corvane-clash-verge-setup");
  EXPECT_EQ(inner, *clash_verge_setup_script(VerifiedFile{done->file, settings().companions.clash_verge_sha256},
                                             root_ / "Clash Verge"));
  EXPECT_NE(inner.find("$corvaneSource='" + done->file + "'"), std::string::npos) << inner;
  EXPECT_NE(inner.find("$corvaneDigest='" + settings().companions.clash_verge_sha256 + "'"), std::string::npos) << inner;
  EXPECT_NE(inner.find("$target='" + (root_ / "Clash Verge").string() +
                       "'; $arguments=@('/S','/D='+$target); & $corvaneVerified @arguments"),
            std::string::npos)
      << inner;
  EXPECT_EQ(inner.find("& '" + done->file), std::string::npos) << inner;
  EXPECT_LT(inner.find("& $corvaneVerified"), inner.find("Copy-Item -LiteralPath $uninstaller -Destination $kept"));
  EXPECT_LT(inner.find("Set-Acl -LiteralPath $keptFolder -AclObject $corvaneAcl"), inner.find("Copy-Item -LiteralPath $uninstaller"));

  // Without a kept uninstaller: nothing runs, though one lies next to the program in the install
  // root, where the user's processes could have changed it.
  write_file(root_ / "Clash Verge/unins000.exe", "x");
  write_file(root_ / "Clash Verge/uninstall.exe", "x");
  ps_.clear_calls();
  auto none = uninstall_clash_verge_package();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->message, "没有找到 Clash Verge 卸载程序，请在 Windows“已安装的应用”中卸载。");
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());

  // The kept copy runs, in place, for the program's folder; nothing of the install root runs.
  write_file(*kept, "x");
  ps_.script({{"rules",
               {{{"script", "corvane-elevate"}, {"exit", 0},
                 {"remove_files", {(root_ / "Clash Verge/Clash Verge.exe").string()}}}}}});
  auto gone = uninstall_clash_verge_package();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->message, "Clash Verge 已卸载。用户配置已保留。");
  const std::string uninstall_inner = test::elevated_inner(calls_named(ps_, "corvane-elevate").at(0).script);
  EXPECT_EQ(uninstall_inner, *clash_verge_kept_uninstall_script(root_ / "Clash Verge"));
  EXPECT_NE(uninstall_inner.find("$kept='" + kept->string() + "'; $folder='" + (root_ / "Clash Verge").string() + "'"),
            std::string::npos)
      << uninstall_inner;
  EXPECT_NE(uninstall_inner.find("Start-Process -FilePath $kept -ArgumentList ('/S _?=' + $folder)"), std::string::npos);
  EXPECT_LT(uninstall_inner.find("GetOwner("), uninstall_inner.find("Start-Process"));
  for (const char* name : {"uninstall.exe", "Uninstall.exe", "unins000.exe"})
    EXPECT_EQ(uninstall_inner.find((root_ / "Clash Verge" / name).string()), std::string::npos) << name;

  // A kept uninstaller the elevated script finds missing or not the administrators' (exit 4).
  write_file(root_ / "Clash Verge/Clash Verge.exe", "x");
  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 4}}}}});
  EXPECT_EQ(uninstall_clash_verge_package()->message, "没有找到 Clash Verge 卸载程序，请在 Windows“已安装的应用”中卸载。");
  fs::remove(root_ / "Clash Verge/Clash Verge.exe");

  corvane::testing::HeadlessApp app;
  EXPECT_EQ(app.call("uninstall_clash_verge").body, R"({"ok":true,"message":"Clash Verge 当前未安装。"})");
  fs::remove_all(kept->parent_path());
}

// The uninstaller lies next to the detected program and runs with administrator rights: one
// that another account could have planted or changed counts as absent, is named on standard
// error and never reaches the elevated start.
TEST_F(Install, ClashVergeUninstallerOthersCouldPlantIsNeverStarted) {
  CORVANE_SKIP_WITHOUT_OWNERS() << " (the rule is tested on fixed descriptors: WindowsDescriptor.*)";
  const fs::path folder = env_.root() / "ProgramFiles/Clash Verge";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& folder);
  };
  const std::vector<Case> cases = {
      {"uninstaller owned by another account",
       [](const fs::path& f) { ASSERT_TRUE(corvane::testing::give_to_another_account(f / "uninstall.exe", true)); }},
      {"uninstaller writable by anyone",
       [](const fs::path& f) { fs::permissions(f / "uninstall.exe", fs::perms::all, fs::perm_options::replace); }},
      {"program folder owned by another account",
       [](const fs::path& f) { ASSERT_TRUE(corvane::testing::give_to_another_account(f, true)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    write_file(folder / "Clash Verge.exe", "x");
    write_file(folder / "uninstall.exe", "x");
    c.plant(folder);
    ps_.clear_calls();
    ::testing::internal::CaptureStderr();
    auto refused = uninstall_clash_verge_package();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->message, "没有找到 Clash Verge 卸载程序，请在 Windows“已安装的应用”中卸载。");
    EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
    EXPECT_NE(said.find("检测跳过 " + (folder / "uninstall.exe").string() + "："), std::string::npos) << said;
  }
}

TEST_F(Install, ClashVergeTargetFolderAndFailures) {
  // The target folder is made before the setup runs; a file in its place stops everything.
  write_file(root_ / "Clash Verge", "a file");
  const auto blocked = install_clash_verge_package(std::nullopt);
  EXPECT_EQ(blocked.error().rfind("创建 Clash Verge 安装目录失败：", 0), 0u) << blocked.error();
  EXPECT_TRUE(calls_named(ps_, "corvane-elevate").empty());
  fs::remove(root_ / "Clash Verge");

  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 0}}}}});
  auto never = install_clash_verge_package(std::nullopt);
  ASSERT_TRUE(never);
  EXPECT_TRUE(fs::is_directory(root_ / "Clash Verge"));
  EXPECT_EQ(never->message, "Clash Verge 安装程序已结束，但没有找到程序文件。请重新选择可写入的安装路径后重试。");
  EXPECT_EQ(calls_named(ps_, "clash-verge-uninstall-query").size(), 11u);

  ps_.script({{"rules", {{{"script", "corvane-elevate"}, {"exit", 7}}}}});
  EXPECT_EQ(install_clash_verge_package(std::nullopt)->message, "Clash Verge 安装失败（系统代码 7）。");
}

}  // namespace
}  // namespace corvane::companions
