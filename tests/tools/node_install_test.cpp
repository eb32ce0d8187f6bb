// Node.js from its portable ZIP package: the package sources, the name rules of the unpacking
// and the elevated second attempt.
#include "tools/node_install.h"

#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/elevated_copy.h"
#include "lib/common/path_utf8.h"
#include "support/headless_app.h"
#include "support/shown_path.h"
#include "support/zip_fixture.h"
#include "tools/component_staging.h"
#include "tools/installer_support.h"
#include "tools/package_install.h"
#include "tools/tool_catalogue.h"
#include "platform/os.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::patch_bytes;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::write_file;
using corvane::testing::zip_bytes;
using nlohmann::json;

const char* kElevate = "corvane-node-elevate";

std::string node_zip(bool damaged = false) {
  std::string bytes = zip_bytes({{"node-v24.18.1-win-x64/", ""},
                                 {"node-v24.18.1-win-x64/node.exe", "NODE-PROGRAM-BYTES", 0100755, true},
                                 {"node-v24.18.1-win-x64/npm.cmd", "@echo npm"},
                                 {"node-v24.18.1-win-x64/node_modules/npm/package.json", "{}"}});
  if (damaged) patch_bytes(bytes, "NODE-PROGRAM-BYTES", "NODE-PROGRAM-BYTEZ");
  return bytes;
}

class NodeInstall : public test::InstallerTest {
 protected:
  fs::path target() const { return root_ / "NodeJS"; }
  fs::path staging() const { return staging_dir_name(target()); }
  Result<std::string> install(const std::optional<SoftwareRelease>& release = std::nullopt) {
    corvane::testing::HeadlessApp app;
    return install_tool_package(app.handle(), "node", root_, release);
  }
  // The administrators' folder the elevated attempt fills and hands back.
  fs::path handover() const { return *node_handover_folder(staging()); }
  // The elevated attempt fills it as tar.exe would.
  void launcher_fills_handover() {
    powershell().rule({{"script", kElevate},
                       {"write_files", {{shown_path(handover() / "node.exe"), "n"}, {shown_path(handover() / "npm.cmd"), "m"}}}});
  }
};

TEST_F(NodeInstall, CachedPackageNeedsNoRequestAndNoElevation) {
  const std::string zip = node_zip();
  settings().tools.node_package.sha256 = sha_of(zip);
  write_file(root_ / "cache" / settings().tools.node_package.file_name, zip);
  write_file(target() / "old.txt", "old");

  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "已使用缓存安装 Node.js 便携包并完成快速解压");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(read_file(target() / "node_modules/npm/package.json"), "{}");
  EXPECT_FALSE(fs::exists(target() / "old.txt"));
  EXPECT_TRUE((fs::status(target() / "node.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(backup_dir_name(target())));
  EXPECT_TRUE(runs_of(kElevate).empty());
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(target())});
}

TEST_F(NodeInstall, ServedPackageOrRelease) {
  serve_package(settings().tools.node_package, node_zip());
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "已下载并安装 Node.js 便携包并完成快速解压");
  EXPECT_EQ(server_.requests_to(served_path(settings().tools.node_package)), 1u);
  EXPECT_TRUE(fs::exists(root_ / "cache" / settings().tools.node_package.file_name));

  // A release package, even one already in the download cache, reads as downloaded.
  auto release = release_of("node", "node-release.zip", node_zip());
  for (int round = 0; round < 2; ++round) {
    auto again = install(release);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, "已下载并安装 Node.js 便携包并完成快速解压");
  }
  EXPECT_EQ(server_.requests_to("/node-release.zip"), 1u);
}

TEST_F(NodeInstall, EntriesStayInsideTheFolder) {
  std::string zip = zip_bytes({{"top/node.exe", "n", 0100755},
                               {"top/npm.cmd", "m"},
                               {"../e1", "x"},
                               {"/e2", "x"},
                               {"C:\\e3", "x"},
                               {"top/C:/e4", "x"},
                               {"top\\..\\..\\e5", "x"},
                               {"top/link", "/etc/passwd", 0120777},
                               {"top/a/../b", "b"},
                               {"top/s\\d", "sd"}});
  serve_package(settings().tools.node_package, zip);
  auto r = install();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(target() / "b"), "b");
  EXPECT_EQ(read_file(target() / "s/d"), "sd");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target() / "link")));
  for (const auto& e : fs::recursive_directory_iterator(env_.root())) {
    const std::string name = path_utf8(e.path().filename());
    EXPECT_FALSE(name.size() == 2 && name[0] == 'e' && name[1] >= '1' && name[1] <= '5') << e.path();
  }
  // No entry named after a drive (a path ending in "C:" would name the drive itself on Windows).
  for (const auto& e : fs::directory_iterator(target())) EXPECT_NE(path_utf8(e.path().filename()), "C:") << path_utf8(e.path());
  EXPECT_TRUE(runs_of(kElevate).empty());
}

TEST_F(NodeInstall, FailedFirstAttemptRunsTheElevatedLauncher) {
  struct Case {
    const char* name;
    std::string zip;
  };
  const Case cases[] = {
      {"bad CRC", node_zip(true)},
      {"files at the top level", zip_bytes({{"node.exe", "n"}, {"npm.cmd", "m"}})},
  };
  root_ = env_.root() / "O'Brien’s" / "Tools";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    powershell().clear_calls();
    powershell().script(json::object());
    launcher_fills_handover();
    settings().tools.node_package.url_path = "/%E7%8E%AF%E5%A2%83/case-" + std::to_string(&c - cases) + ".zip";
    serve_package(settings().tools.node_package, c.zip);
    fs::remove_all(root_ / "cache");
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "已下载并安装 Node.js 便携包并完成快速解压（安装期间已临时暂停目标目录扫描，现已恢复）");
    auto runs = runs_of(kElevate);
    ASSERT_EQ(runs.size(), 1u);
    const auto args = runs[0].args();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command"}));
    // The launcher elevates the full path in the system folder, never a bare name.
    const std::string elevated = shown_path(fs::path(settings().common.test_system_folder) / "WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_NE(runs[0].script.find("-FilePath '" + elevated + "' -Verb RunAs -WindowStyle Hidden -Wait -PassThru"),
              std::string::npos);
    auto doubled = [](const fs::path& p) {
      std::string s = shown_path(p);
      for (auto [one, two] : {std::pair{"'", "''"}, std::pair{"’", "’’"}})
        for (std::size_t at = s.find(one); at != std::string::npos; at = s.find(one, at + std::strlen(two)))
          s.replace(at, std::strlen(one), two);
      return "'" + s + "'";
    };
    const auto wrapper = runs[0].var("CORVANE_ELEVATED_SCRIPT").value_or("");
    const fs::path archive = root_ / "cache" / settings().tools.node_package.file_name;
    // tar.exe reads, elevated, only the checked copy in the administrators' folder.
    EXPECT_NE(wrapper.find("$corvaneSource=" + doubled(archive) + ";"), std::string::npos) << wrapper;
    EXPECT_NE(wrapper.find("$corvaneDigest='" + sha_of(c.zip) + "'"), std::string::npos) << wrapper;
    EXPECT_NE(wrapper.find("$archive = $corvaneVerified\n"), std::string::npos) << wrapper;
    EXPECT_EQ(wrapper.find("$archive = " + doubled(archive)), std::string::npos) << wrapper;
    EXPECT_LT(wrapper.find("Get-FileHash"), wrapper.find("& $tar -xf $archive"));
    // Nothing is written elevated in the install root, where the user could place a link: the
    // extraction and the exclusion are for a folder of the administrators', made with their
    // list before anything is excluded or unpacked, handed to the user only afterwards.
    const auto machine = machine_data_folder();
    ASSERT_TRUE(machine);
    EXPECT_TRUE(lies_within(handover(), *machine / "Corvane", platform::is_windows())) << shown_path(handover());
    EXPECT_EQ(wrapper.find(doubled(staging())), std::string::npos) << wrapper;
    EXPECT_EQ(wrapper.find(doubled(root_)), std::string::npos) << wrapper;
    EXPECT_NE(wrapper.find("$output = " + doubled(handover()) + "\n"), std::string::npos);
    EXPECT_NE(wrapper.find("$handover = " + doubled(handover()) + "\n"), std::string::npos);
    EXPECT_LT(wrapper.find("Set-Acl -LiteralPath $output -AclObject $corvaneAcl"), wrapper.find("Add-MpPreference -ExclusionPath $output"));
    EXPECT_LT(wrapper.find("Add-MpPreference -ExclusionPath $output"), wrapper.find("& $tar -xf $archive"));
    EXPECT_LT(wrapper.find("Remove-MpPreference -ExclusionPath $handover"), wrapper.find("AddAccessRule"));
    EXPECT_NE(wrapper.find("Join-Path ([Environment]::SystemDirectory) 'tar.exe'"), std::string::npos);
    EXPECT_NE(runs[0].script.find("Replace('__CORVANE_USER_SID__', $user)"), std::string::npos);
    EXPECT_FALSE(fs::exists(handover()));
    EXPECT_TRUE(fs::exists(target() / "node.exe"));
    EXPECT_FALSE(fs::exists(staging()));
  }
}

TEST_F(NodeInstall, ElevatedAttemptFailures) {
  serve_package(settings().tools.node_package, node_zip(true));
  write_file(target() / "node.exe", "old node");
  struct Case {
    const char* name;
    json rule;
    std::string error;
  };
  const Case cases[] = {
      {"declined", {{"script", kElevate}, {"stdout", "a"}, {"stderr", "b"}, {"exit", 1}},
       "Defender 临时排除未启用（可能取消了 UAC）：a\nb"},
      {"nothing unpacked", {{"script", kElevate}}, "Node.js ZIP 解压后缺少 node.exe 或 npm.cmd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    powershell().script({{"rules", {c.rule}}});
    EXPECT_EQ(install().error(), c.error);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(handover()));
    EXPECT_EQ(read_file(target() / "node.exe"), "old node");
    EXPECT_TRUE(user_path_added().empty());
  }
}

TEST_F(NodeInstall, NoElevationWithoutAnAbsoluteSystemFolder) {
  serve_package(settings().tools.node_package, node_zip(true));
  // Without a system folder the bare name would be looked up: place one there too, and one
  // where a WINDIR of the user's own points.
  Standin bare = Standin::place(bin_ / "powershell.exe");
  Standin planted = Standin::place(env_.root() / "planted/System32/WindowsPowerShell/v1.0/powershell.exe");
  env_.set("WINDIR", path_utf8(env_.root() / "planted"));
  env_.set("SystemRoot", path_utf8(env_.root() / "planted"));
  env_.set_system_folder("Windows/System32");
  EXPECT_EQ(install().error(), "无法确定 Windows 系统目录，已停止提权操作");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(bare.call_count(), 0u);
  EXPECT_EQ(planted.call_count(), 0u);
  EXPECT_EQ(powershell().call_count(), 0u);
}

TEST_F(NodeInstall, OtherIdsAreRefused) {
  corvane::testing::HeadlessApp app;
  for (const char* id : {"codex", "claude", "Node"})
    EXPECT_EQ(install_tool_package(app.handle(), id, root_, std::nullopt).error(), "该组件不支持直接安装");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace corvane::tools
