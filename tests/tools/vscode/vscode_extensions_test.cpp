// The extensions folder read without VS Code, the dotted version rule, and installing a VSIX
// through the launcher with the unpacking fallback.
#include "tools/vscode/vscode_extensions.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/user_folders.h"
#include "tools/vscode/vscode_support.h"

namespace corvane::tools::vscode {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::write_file;
using corvane::testing::ZipFixtureEntry;
using nlohmann::json;

// Checks version ordering and the folder scan on their own, then installs whole packages through a
// scripted launcher. An install first runs the launcher; when that fails, or succeeds without a
// sufficient copy turning up, the package is unpacked into a staging folder and moved into the
// extensions folder under its id and version. The tests build real ZIP bytes and look at the disk,
// the progress events and the recorded launcher runs afterwards. Staging lies beside the
// extensions folder, since the final move is a rename and a rename cannot cross volumes.
TEST(DottedVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // -1 a < b, 0 equal, 1 a > b
  };
  const std::vector<Case> cases = {
      {"1.4.5", "1.4.5.0", 0},
      {"2.1.260", "2.1.26", 1},
      {"2.1.260-beta.1", "2.1.260", 1},
      {"rc2", "1", -1},
      {"99999999999999999999", "0", 0},  // beyond 64 bits: 0
      {"18446744073709551615", "18446744073709551614", 1},
      {"", "0", 0},
      {"2.0.9", "2.1.260", -1},
      {"1.127.2026070502", "1.127.2026070502", 0},
      {"1.126.9", "1.127.2026070502", -1},
      {"1..3", "1.0.3", 0},
  };
  for (const auto& c : cases) {
    const auto got = compare_dotted_versions(c.a, c.b);
    // Only the sign of the result is used, so it is folded to -1, 0 or 1 to match the table.
    const int order = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row checks both directions.
    const auto back = compare_dotted_versions(c.b, c.a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.order) << c.b << " vs " << c.a;
  }
}

TEST(DottedVersions, HighestAndAtLeast) {
  EXPECT_EQ(highest_extension_version({}), std::nullopt);
  const std::vector<ExtensionCopy> copies{{"a", "2.1.250"}, {"b", "2.1.261"}, {"c", "2.1.261.0"}, {"d", "1.0"}};
  EXPECT_EQ(highest_extension_version(copies), "2.1.261.0");  // equal versions: the later one
  EXPECT_TRUE(has_extension_version_at_least(copies, "2.1.260"));
  EXPECT_FALSE(has_extension_version_at_least(copies, "2.1.262"));
  // With no copies even version 0 is not reached, although an empty version would compare equal to
  // it.
  EXPECT_FALSE(has_extension_version_at_least({}, "0"));
}

class ExtensionScan : public test::VscodeTest {};

TEST_F(ExtensionScan, WhatCountsAsACopy) {
  // The second argument asks for copies hidden by .obsolete as well. A missing folder is no error,
  // just an empty list.
  EXPECT_TRUE(scan_vscode_extensions("anthropic.claude-code", true).empty());  // no folder yet

  // The arguments are folder, publisher, name and version; the id is matched against the
  // manifest's publisher and name, not against the folder name.
  copy("anthropic.claude-code-2.1.250", "Anthropic", "Claude-Code", "2.1.250");  // case ignored
  copy("ANTHROPIC.claude-code-2.1.261", "anthropic", "claude-code", "2.1.261");  // hidden by .obsolete
  // The name alone spells out the whole id, but without a publisher the copy does not count.
  copy("no-publisher", "", "anthropic.claude-code", "9");
  copy("longer", "anthropic", "claude-code-zhcn", "9");
  // The version must be a JSON string; a number disqualifies the copy even though publisher and
  // name match.
  write_file(extensions() / "numeric/package.json", R"({"publisher":"anthropic","name":"claude-code","version":2})");
  write_file(extensions() / "broken/package.json", "{nope");
  // A folder where the manifest file should be must be passed over, not end the scan.
  fs::create_directories(extensions() / "folder-as-manifest/package.json");
  write_file(extensions() / "stray-file", "x");
  // The key is lower case while the folder on disk begins with ANTHROPIC, so the comparison with
  // .obsolete ignores letter case too.
  write_file(extensions() / ".obsolete", R"({"anthropic.claude-code-2.1.261": true})");

  // Without the hidden copies one of the two valid ones remains; with them, further down, both are
  // there.
  auto listed = scan_vscode_extensions("anthropic.claude-code", false);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].folder, extensions() / "anthropic.claude-code-2.1.250");
  EXPECT_EQ(listed[0].version, "2.1.250");
  EXPECT_EQ(scan_vscode_extensions("anthropic.claude-code", true).size(), 2u);

  // An .obsolete that is no JSON object hides nothing.
  for (const char* obsolete : {"not json", R"(["anthropic.claude-code-2.1.261"])"}) {
    // The array is valid JSON and even holds the folder's name, yet only an object's keys can hide
    // a copy.
    write_file(extensions() / ".obsolete", obsolete);
    EXPECT_EQ(scan_vscode_extensions("anthropic.claude-code", false).size(), 2u) << obsolete;
  }
}

TEST_F(ExtensionScan, NoProfileFolderMeansNoCopies) {
  CORVANE_SKIP_WITH_SYSTEM_USER_FOLDER(Profile);
  copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.260");
  // The copy was written while the profile was still known, so the empty result comes from the
  // lost variables and not from an empty disk.
  env_.set("USERPROFILE", std::nullopt);
  env_.set("HOME", std::nullopt);
  EXPECT_TRUE(scan_vscode_extensions("anthropic.claude-code", true).empty());
}

// install_vsix_files with the launcher stand-in and a headless application for its events.
class VsixInstall : public test::VscodeTest {
 protected:
  // The extensions folder exists from the start, so the tests begin like a machine on which VS
  // Code has already run.
  VsixInstall() : code_(place_code()) { fs::create_directories(extensions()); }

  // The path is the same on each call, so a second package in one test replaces the first.
  fs::path package(const std::string& bytes) const {
    const fs::path p = env_.root() / "cache/anthropic.claude-code-2.1.260-win32-x64.vsix";
    write_file(p, bytes);
    return p;
  }
  // dist/extension.js shows later whether the package was unpacked; the entry ending in a slash is
  // a folder with nothing in it.
  std::string good_vsix() const {
    return test::vsix_bytes("anthropic", "claude-code", "2.1.260",
                            {{"extension/dist/extension.js", "console.log(1)"}, {"extension/resources/", ""}});
  }
  // The launcher lists `listing` and answers installs with `install`.
  void launcher(const std::string& listing, const json& install) const {
    // Works on a copy, so that the caller's answer stays as it was when the matching argument is
    // added.
    json install_rule = install;
    install_rule["arg"] = "--install-extension";
    json list_rule = {{"arg", "--list-extensions"}, {"stdout", listing}};
    code_.script(json{{"rules", json::array({list_rule, install_rule})}});
  }
  // Asks for 2.1.260 in each test; target() is the folder that belongs to this id and version.
  Status install(corvane::testing::HeadlessApp& app, const fs::path& vsix) const {
    return install_vsix_files(app.handle(), launcher_path(), vsix, "Claude Code 扩展", "anthropic.claude-code", "2.1.260");
  }
  fs::path target() const { return extensions() / "anthropic.claude-code-2.1.260"; }
  // Must be the very name the unpacking uses, process id included: one test plants a leftover here
  // and others check that nothing stays behind.
  fs::path staging() const { return env_.home() / ".vscode" / ("corvane-vsix-" + std::to_string(platform::process_id())); }
  // Looks for the event that announces the switch from the launcher to unpacking, stage and text
  // matched in full.
  static bool fell_back(corvane::testing::HeadlessApp& app) {
    for (const auto& m : messages(app))
      if (m == "install Claude Code 扩展未安装完成，正在切换备用安装方式…") return true;
    return false;
  }

  Standin code_;
};

TEST_F(VsixInstall, TheLauncherInstallsASufficientCopy) {
  const std::string made = path_utf8(target() / "package.json");
  launcher("ms-python.python@1.0\nanthropic.claude-code@2.1.260\n",
           {{"write_files", {{made, R"({"publisher":"anthropic","name":"claude-code","version":"2.1.260"})"}}}});
  corvane::testing::HeadlessApp app;
  const fs::path vsix = package(good_vsix());
  ASSERT_TRUE(install(app, vsix).ok());
  EXPECT_EQ(messages(app), (std::vector<std::string>{"install 正在通过 VS Code CLI 安装Claude Code 扩展…"}));
  EXPECT_FALSE(fs::exists(target() / "dist/extension.js"));  // nothing unpacked
  EXPECT_FALSE(fs::exists(staging()));

  const auto runs = code_.calls();
  // Install first, then one listing to confirm it. The size is asserted because the next lines
  // index both runs.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args(), (std::vector<std::string>{"--install-extension", path_utf8(vsix), "--force"}));
  EXPECT_EQ(runs[1].args(), (std::vector<std::string>{"--list-extensions", "--show-versions"}));
}

TEST_F(VsixInstall, AFailingLauncherUnpacksEvenOverASufficientCopy) {
  // The old copy under the target's name, a leftover staging folder, a TMPDIR on another volume.
  copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.260");
  // Exists only in the old copy, to tell a replaced folder from one merely written over.
  write_file(target() / "old-only.txt", "old");
  write_file(staging() / "leftover.txt", "x");
  // With the temporary folder on another volume, staging there would make the final rename fail;
  // the install must succeed all the same.
  if (!platform::is_windows() && fs::exists("/dev/shm")) {
    const fs::path shm = fs::path("/dev/shm") / ("corvane-vsix-test-" + std::to_string(platform::process_id()));
    fs::create_directories(shm);
    env_.set("TMPDIR", path_utf8(shm));
  }
  // Left in place, the key for 2.1.260 would hide the copy just installed; the other two entries
  // are there to be kept.
  write_file(extensions() / ".obsolete", R"({"other-1.0": true, "anthropic.claude-code-2.1.260": true, "b": {"x": 1}})");
  // The listing and the disk both already show the wanted version, so the exit code alone must
  // cause the unpacking.
  launcher("anthropic.claude-code@2.1.260", {{"exit", 1}, {"stderr", "  Failed Installing Extensions  \n"}});

  corvane::testing::HeadlessApp app;
  ASSERT_TRUE(install(app, package(good_vsix())).ok());
  EXPECT_TRUE(fell_back(app));
  EXPECT_EQ(read_file(target() / "dist/extension.js"), "console.log(1)");
  EXPECT_TRUE(fs::is_directory(target() / "resources"));
  EXPECT_FALSE(fs::exists(target() / "old-only.txt"));
  // Only what lies under extension/ in the archive goes into the target; a VSIX keeps this file
  // beside that folder.
  EXPECT_FALSE(fs::exists(target() / "extension.vsixmanifest"));
  EXPECT_FALSE(fs::exists(staging()));
  // The suffix is appended to the staging folder's own name, so this is a sibling of it, not a
  // child.
  EXPECT_FALSE(fs::exists(fs::path(staging()) += ".previous"));
  // Only the target's key is gone. The nested value survives, and the keys come out sorted and
  // without blanks.
  EXPECT_EQ(read_file(extensions() / ".obsolete"), R"({"b":{"x":1},"other-1.0":true})");
  // Deletes the folder made above; the prefix check leaves a TMPDIR elsewhere alone.
  if (auto tmp = platform::env("TMPDIR"); tmp && tmp->starts_with("/dev/shm/")) fs::remove_all(*tmp);
}

TEST_F(VsixInstall, AnObsoleteFileWithoutTheKeyIsRewrittenCompact) {
  write_file(extensions() / ".obsolete", "{\n  \"z\": true,\n  \"a\": false\n}\n");
  // Exit 0 is not enough: neither the listing nor the disk shows the extension, so the install
  // falls back to unpacking.
  launcher("", {{"exit", 0}});  // success, but nothing installed
  corvane::testing::HeadlessApp app;
  ASSERT_TRUE(install(app, package(good_vsix())).ok());
  EXPECT_TRUE(fell_back(app));
  // The target's key was never in the file, yet it is written again: "z" before "a" with line
  // breaks becomes sorted and compact.
  EXPECT_EQ(read_file(extensions() / ".obsolete"), R"({"a":false,"z":true})");
}

TEST_F(VsixInstall, FailuresOfTheFallbackFollowTheLaunchersText) {
  // The entry has to be stored uncompressed, or the patch below could not find its text in the
  // archive.
  std::string damaged = test::vsix_bytes("anthropic", "claude-code", "2.1.260",
                                         {{"extension/data.bin", "ORIGINAL-DATA-0123456789", 0100644, true}});
  // Both texts are 24 characters long, so the sizes and offsets in the archive still hold and only
  // the checksum no longer fits.
  corvane::testing::patch_bytes(damaged, "ORIGINAL-DATA-0123456789", "DAMAGED!-DATA-0123456789");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"not a ZIP", "this is no archive", "boom; 备用安装也失败：VSIX 格式无法识别："},
      {"bad CRC", damaged, "boom; 备用安装也失败：解压 VSIX 失败："},
  };
  // The launcher's reason, "boom", must come first in the combined error, followed by what went
  // wrong in the fallback.
  launcher("", {{"exit", 1}, {"stdout", "boom"}});
  for (const auto& c : cases) {
    corvane::testing::HeadlessApp app;
    auto r = install(app, package(c.bytes));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.name << ": " << r.error();
    EXPECT_TRUE(fell_back(app)) << c.name;
    // Damage found while unpacking must not leave a half-filled folder under the target's name,
    // where VS Code would look for it.
    EXPECT_FALSE(fs::exists(target())) << c.name;
  }
  corvane::testing::HeadlessApp app;
  auto crc = install(app, package(damaged));
  EXPECT_NE(crc.error().find("CRC"), std::string::npos) << crc.error();

  // This file was never written, which gives a third kind of failure: reading, as opposed to
  // format or unpacking.
  auto missing = install(app, env_.root() / "no-such.vsix");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("boom; 备用安装也失败：读取 VSIX 失败：")) << missing.error();
}

TEST_F(VsixInstall, APackageWithoutItsExtensionFolderFailsVerificationAlone) {
  launcher("", {{"exit", 1}, {"stderr", "boom"}});
  corvane::testing::HeadlessApp app;
  // The prefix is matched with its letter case, so "Extension/" does not count and no entry is
  // left to unpack.
  auto r = install(app, package(corvane::testing::zip_bytes({{"Extension/package.json", "{}"}, {"other/x", "y"}})));
  ASSERT_FALSE(r.ok());
  // The launcher's "boom" is missing here: the unpacking itself went through, and only the check
  // afterwards failed.
  EXPECT_EQ(r.error(), "Claude Code 扩展安装后验证失败，请关闭 VS Code 后重试。");
  EXPECT_TRUE(fs::is_directory(target()));
  EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(VsixInstall, HostileNamesWriteNothingOutsideTheTarget) {
  launcher("", {{"exit", 1}, {"stderr", "boom"}});
  // Where "extension/../outside.txt" would land if joined to the staging folder: one level up, in
  // .vscode.
  const fs::path victim = env_.home() / ".vscode/outside.txt";
  // The last entry is a plain good one, so unusable names must be skipped, not fail the package.
  // "extension/../extension/again.txt" is skipped too, although it would resolve to a place
  // inside.
  const std::vector<ZipFixtureEntry> hostile = {
      {"extension/../outside.txt", "x"}, {"/abs.txt", "x"},
      {"C:/x.txt", "x"},                 {"extension/a/../../b.txt", "x"},
      {"extension\\..\\x", "x"},         {"extension/../extension/again.txt", "x"},
      {"Extension/upper.txt", "x"},      {"extension/C:/drive.txt", "x"},
      {"extension/ok/inside.txt", "fine"},
  };
  corvane::testing::HeadlessApp app;
  ASSERT_TRUE(install(app, package(test::vsix_bytes("anthropic", "claude-code", "2.1.260", hostile))).ok());
  EXPECT_EQ(read_file(target() / "ok/inside.txt"), "fine");
  // Compared as paths: the system's own separators count as '/'.
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(env_.root()))
    if (e.is_regular_file() && e.path().filename() != "package.json" && path_utf8(e.path()).find(".standin.") == std::string::npos &&
        e.path() != launcher_path() && e.path().extension() != ".vsix")
      written.push_back(fs::relative(e.path(), env_.root()));
  EXPECT_EQ(written, (std::vector<fs::path>{"home/.vscode/extensions/anthropic.claude-code-2.1.260/ok/inside.txt"}));
  EXPECT_FALSE(fs::exists(victim));
}

TEST_F(VsixInstall, ALargePackageUnpacksAllOfItsFilesAndOnlyThose) {
  launcher("", {{"exit", 1}, {"stderr", "boom"}});
  // 5u << 20 is 5,242,880 bytes.
  std::vector<ZipFixtureEntry> files{{"extension/media/big.bin", std::string(5u << 20, 'b')},
                                     {"extension/../outside.txt", "x"},
                                     {"extension/a/../../b.txt", "x"}};
  // Each script has its own length, so mixed-up contents show: f1 and f27 both consist of "b", but
  // are 1001 and 1027 bytes long.
  for (int i = 0; i < 60; ++i) files.push_back({"extension/dist/f" + std::to_string(i) + ".js", std::string(1000 + i, 'a' + i % 26)});
  corvane::testing::HeadlessApp app;
  ASSERT_TRUE(install(app, package(test::vsix_bytes("anthropic", "claude-code", "2.1.260", files))).ok());
  EXPECT_EQ(fs::file_size(target() / "media/big.bin"), 5u << 20);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(read_file(target() / ("dist/f" + std::to_string(i) + ".js")), std::string(1000 + i, 'a' + i % 26)) << i;
  std::size_t count = 0;
  // Counts below .vscode and not just in the target, so leftovers in staging or files that escaped
  // beside it would raise the number.
  for (const auto& e : fs::recursive_directory_iterator(env_.home() / ".vscode"))
    count += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, 62u);  // package.json, big.bin, 60 scripts

  // A name stored twice: the later entry wins, as in an unpack in order.
  std::string twice = test::vsix_bytes("anthropic", "claude-code", "2.1.260",
                                       {{"extension/media/big.bin", std::string(5u << 20, 'c')},
                                        {"extension/dist/one.js", "first"},
                                        {"extension/dist/two.js", "later"}});
  // The archive is built with two names and one is renamed afterwards; both are equally long, so
  // nothing in the archive moves.
  corvane::testing::patch_bytes(twice, "extension/dist/two.js", "extension/dist/one.js");
  ASSERT_TRUE(install(app, package(twice)).ok());
  EXPECT_EQ(read_file(target() / "dist/one.js"), "later");
}

TEST_F(VsixInstall, ARefusedRenameKeepsTheOldCopy) {
  // An extensions folder linked onto another volume: the staged copy cannot be renamed in.
  CORVANE_SKIP_WITHOUT_LINKS();
  const fs::path elsewhere = fs::path("/dev/shm") / ("corvane-ext-test-" + std::to_string(platform::process_id()));
  std::error_code ec;
  fs::create_directories(elsewhere, ec);
  // Another volume: a rename from there to the home folder fails as one across devices.
  if (!ec) {
    write_file(elsewhere / "probe", "x");
    // A rename between volumes reports cross_device_link; if it succeeds, both folders share one
    // volume and the case cannot be set up.
    fs::rename(elsewhere / "probe", env_.home() / "probe", ec);
  }
  // Also catches a failure to create the folder, as ec then still holds that other error.
  if (ec != std::errc::cross_device_link) {
    fs::remove_all(elsewhere, ec);
    GTEST_SKIP() << "no second volume at /dev/shm";
  }
  // The fixture has already made a real folder here, which must go before a link can take its
  // name.
  fs::remove_all(extensions());
  fs::create_directory_symlink(elsewhere, extensions());
  // The folder name says 2.1.260 but the manifest says 2.1.259, so the manifest shows later
  // whether the old copy is still the one in place.
  copy("anthropic.claude-code-2.1.260", "anthropic", "claude-code", "2.1.259");
  launcher("", {{"exit", 1}, {"stderr", "boom"}});

  corvane::testing::HeadlessApp app;
  auto r = install(app, package(good_vsix()));
  fs::path kept = elsewhere / "anthropic.claude-code-2.1.260/package.json";
  // Read before the cleanup, and the cleanup comes before the first ASSERT, which would otherwise
  // leave the folder behind in /dev/shm.
  const std::string old = fs::exists(kept) ? read_file(kept) : "";
  fs::remove_all(elsewhere);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("boom; 备用安装也失败：写入 VS Code 扩展失败：")) << r.error();
  // 18 is EXDEV on Linux, so the error is the refused rename and not some earlier failure.
  EXPECT_NE(r.error().find("os error 18"), std::string::npos) << r.error();
  EXPECT_NE(old.find("2.1.259"), std::string::npos);
}

}  // namespace
}  // namespace corvane::tools::vscode
