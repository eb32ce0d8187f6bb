#include "desktop_code/code_manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop_code/code_support.h"
#include "platform/os.h"
#include "support/asar_fixture.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::desktop_code {
namespace {
using nlohmann::json;
using test::kBase;
using test::manifest_json;
using test::manifest_script;
using testing::AsarFixture;
using testing::AsarFixtureFile;
using testing::TempEnv;
using testing::write_asar;

const std::string kSum(64, 'c');
constexpr const char* kRange = "Desktop ASAR 内容范围无效，未预装组件。";

AsarFixtureFile build_file(const std::string& name, std::string content, std::uint64_t hole = 0) {
  return {.path = ".vite/build/" + name, .content = std::move(content), .hole = hole};
}

std::string script(const std::string& version = "2.1.295", const std::string& sum = std::string(64, 'c')) {
  return manifest_script(manifest_json(version, sum));
}

class DesktopCodeManifestTest : public ::testing::Test {
 protected:
  std::filesystem::path asar() const { return env_.root() / "install/app/resources/app.asar"; }
  std::filesystem::path install() const { return env_.root() / "install"; }
  Result<DesktopCodeManifest> read(const AsarFixture& fixture) {
    write_asar(asar(), fixture);
    return read_desktop_code_manifest(install());
  }
  TempEnv env_;
  testing::SettingsGuard guard_;
};

TEST_F(DesktopCodeManifestTest, ArchiveFaults) {
  const std::uint64_t max = UINT64_MAX;
  struct Case {
    const char* what;
    AsarFixture fixture;
    const char* error;
  } cases[] = {
      {"first value 5", {.files = {build_file("index.js", script())}, .size_field = 5},
       "Desktop ASAR 文件头无效，未预装组件。"},
      {"JSON length 8,388,609", {.files = {build_file("index.js", script())}, .json_length = 8388609},
       "Desktop ASAR 文件头无效，未预装组件。"},
      {"no .vite", {.files = {{.path = "other/build/index.js", .content = script()}}},
       "此 Desktop 包结构暂不支持读取 Code 版本，未预装组件。"},
      {"build a file", {.files = {{.path = ".vite/build", .content = script()}}},
       "此 Desktop 包结构暂不支持读取 Code 版本，未预装组件。"},
      {"build empty", {.folders = {".vite/build"}}, "没有识别到 Desktop 要求的 Code 版本，未预装组件。"},
      {"script past the end",
       {.files = {{.path = ".vite/build/index.js", .content = script(), .size = json(script().size() + 1)}}}, kRange},
      {"offset near 2^64",
       {.files = {{.path = ".vite/build/index.js", .content = script(), .offset = json(std::to_string(max - 3))}}},
       "Desktop ASAR 偏移溢出"},
      {"size 2^64 - 1", {.files = {{.path = ".vite/build/index.js", .content = script(), .size = json(max)}}},
       "Desktop ASAR 大小溢出"},
      {"invalid UTF-8", {.files = {build_file("index.js", "var a='\xff\xfe';" + script())}},
       "Desktop 程序文件不是有效文本"},
      {"bad JSON", {.header_text = std::string("{\"files\": [")}, "Desktop ASAR 目录无效："},
  };
  for (const auto& c : cases) {
    auto got = read(c.fixture);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << c.what << ": " << got.error();
  }

  testing::write_file(asar(), std::string(15, '\x04'));
  EXPECT_EQ(read_desktop_code_manifest(install()).error(), "Desktop ASAR 文件不完整");
  std::filesystem::remove(asar());
  EXPECT_EQ(read_desktop_code_manifest(install()).error(), "找不到 Claude Desktop 的 app.asar，无法匹配 Code 版本。");
  std::filesystem::create_directories(asar());  // a folder of that name is no archive
  EXPECT_EQ(read_desktop_code_manifest(install()).error(), "找不到 Claude Desktop 的 app.asar，无法匹配 Code 版本。");
}

TEST_F(DesktopCodeManifestTest, ReadsAtTheLimits) {
  // The JSON header exactly 8 MiB (padded with spaces) and a script of exactly 32 MiB.
  AsarFixture fixture{.files = {build_file("index.js", script(), 0x2000000 - script().size())}};
  fixture.json_padding = 0x800000 - testing::asar_fixture_header(fixture).dump().size();
  auto got = read(fixture);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->version, "2.1.295");
  EXPECT_EQ(got->checksum, kSum);

  auto one_more = read({.files = {build_file("index.js", script(), 0x2000000 - script().size() + 1)}});
  ASSERT_FALSE(one_more);
  EXPECT_EQ(one_more.error(), kRange);

  // Five scripts of 32 MiB: the fifth pushes the total past 128 MiB, even though it would
  // carry the manifest, and a sixth is never read.
  AsarFixture many;
  for (char c = 'a'; c < 'e'; ++c) many.files.push_back(build_file(std::string("index-") + c + ".js", "", 0x2000000));
  many.files.push_back(build_file("index-e.js", script()));
  auto total = read(many);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error(), kRange);
}

TEST_F(DesktopCodeManifestTest, WhichScriptsAreRead) {
  AsarFixture fixture{.files = {
                          build_file("main.js", script("9.9.9")),
                          build_file("index.mjs", script("9.9.8")),
                          {.path = ".vite/build/index-unpacked.js", .content = script("9.9.7"), .unpacked = true},
                          {.path = ".vite/build/index-numeric.js", .content = script("9.9.6"), .offset = json(0)},
                          {.path = ".vite/build/index-fraction.js", .content = script("9.9.5"), .size = json(1.0)},
                          build_file("index-4f2a9c.js", script()),
                          build_file("index.js", "console.log('no manifest')"),
                      }};
  auto got = read(fixture);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->version, "2.1.295");

  // app/resources wins over resources; only resources: that one.
  write_asar(install() / "resources/app.asar", {.files = {build_file("index.js", script("1.2.3"))}});
  EXPECT_EQ(read_desktop_code_manifest(install())->version, "2.1.295");
  std::filesystem::remove(asar());
  EXPECT_EQ(read_desktop_code_manifest(install())->version, "1.2.3");
}

TEST_F(DesktopCodeManifestTest, ScriptsMustAgree) {
  auto same = read({.files = {build_file("index-a.js", script()), build_file("index-b.js", script() + script())}});
  ASSERT_TRUE(same) << same.error();
  auto differ = read({.files = {build_file("index-a.js", script()), build_file("index-b.js", script("2.1.296"))}});
  EXPECT_EQ(differ.error(), "Desktop 的 Code 版本清单不一致，未预装组件。");
}

TEST_F(DesktopCodeManifestTest, ReadsOnlyThePrefixHeaderAndScripts) {
  // An archive of 6 GiB (almost all of it a hole): reading the manifest reads a few KiB.
  AsarFixture fixture{.files = {build_file("index.js", script())}, .data_gap = 3ull << 30,
                      .trailing_hole = 3ull << 30};
  write_asar(asar(), fixture);
  // The kernel's count of bytes this process read: Linux's, which a program under Wine is too.
  if (!std::ifstream("/proc/self/io")) GTEST_SKIP() << "no /proc/self/io: a Windows system without Wine";
  auto rchar = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
      if (key == "rchar:") return value;
    }
    return std::uint64_t{0};
  };
  const auto before = rchar();
  auto got = read_desktop_code_manifest(install());
  const auto after = rchar();
  ASSERT_TRUE(got) << got.error();
  const auto expected = 16 + testing::asar_fixture_header(fixture).dump().size() + script().size();
  // The /proc read itself adds a little (and under Wine its own reads for the program); nothing
  // near the archive's size.
  const std::uint64_t slack = platform::is_windows() ? 65536 : 4096;
  EXPECT_GE(after - before, expected);
  EXPECT_LT(after - before, expected + slack);
}

// One script's scan and what it must give: a manifest, none, or an error text.
struct ScanCase {
  const char* what;
  std::string script;
  std::optional<DesktopCodeManifest> found;
  const char* error = nullptr;
};

template <std::size_t N>
void expect_scans(const ScanCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto got = extract_code_manifest(c.script);
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(*got, c.found) << c.what;
    }
  }
}

TEST(DesktopCodeManifestText, Literals) {
  testing::SettingsGuard guard;
  const std::string upper(64, 'C');
  const ScanCase cases[] = {
      {"trailing slash", manifest_script(manifest_json("2.1.295", kSum, kBase + std::string("/"))),
       DesktopCodeManifest{"2.1.295", kSum}},
      {"no trailing slash", manifest_script(manifest_json("2.1.295", kSum, kBase)), DesktopCodeManifest{"2.1.295", kSum}},
      {"upper-case checksum", manifest_script(manifest_json("2.1.295", upper)), DesktopCodeManifest{"2.1.295", kSum}},
      {"another base", manifest_script(manifest_json("2.1.295", kSum, "https://mirror.example/claude-code-releases/")),
       std::nullopt},
      {"two slashes", manifest_script(manifest_json("2.1.295", kSum, kBase + std::string("//"))), std::nullopt},
      {"base only in a text", "JSON.parse('{\"note\":\"" + std::string(kBase) + "\"}')", std::nullopt},
      {"no closing", "JSON.parse('" + manifest_json("2.1.295", kSum).dump(), std::nullopt},
      {"escaped, not JSON", "JSON.parse('{\\'baseUrl\\':\\'" + std::string(kBase) + "\\'}')", std::nullopt},
      {"same twice", manifest_script(manifest_json("2.1.295", kSum)) + manifest_script(manifest_json("2.1.295", upper)),
       DesktopCodeManifest{"2.1.295", kSum}},
      {"two different", manifest_script(manifest_json("2.1.295", kSum)) + manifest_script(manifest_json("2.1.296", kSum)),
       std::nullopt, "Desktop 包含多个不同的 Code 版本清单，未猜测安装版本。"},
  };
  expect_scans(cases);

  auto broken = [](auto change) {
    json m = manifest_json("2.1.295", std::string(64, 'c'));
    change(m);
    return extract_code_manifest(manifest_script(m));
  };
  const char* kInvalid = "Desktop 内置的 Code 发行清单无效，未预装组件。";
  EXPECT_EQ(broken([](json& m) { m["manifest"]["platforms"]["win32-x64"]["binary"] = "claude.exe"; }).error(), kInvalid);
  EXPECT_EQ(broken([](json& m) { m["manifest"]["version"] = "2.1.294"; }).error(), kInvalid);
  EXPECT_EQ(broken([](json& m) { m["manifest"]["platforms"]["win32-x64"]["checksum"] = std::string(63, 'c'); }).error(),
            kInvalid);
  EXPECT_EQ(broken([](json& m) { m["manifest"]["platforms"].erase("win32-x64"); }).error(), kInvalid);
  EXPECT_EQ(broken([](json& m) { m["version"] = "2.1"; }).error(), kInvalid);

  // The base is a setting (production: the vendor's download host).
  settings().desktop.code_release_base = "https://mirror.example/claude-code-releases/";
  EXPECT_EQ(code_release_base(), "https://mirror.example/claude-code-releases");
  EXPECT_FALSE(*extract_code_manifest(manifest_script(manifest_json("2.1.295", kSum))));
}

// Tens of thousands of openers that no "')" closes, before, after or between manifests: the
// scan reads on and answers as it would without them.
TEST(DesktopCodeManifestText, ManyUnclosedOpeners) {
  testing::SettingsGuard guard;
  std::string openers;
  for (int i = 0; i < 80000; ++i) openers += "JSON.parse('";  // 960,000 bytes
  const std::string first = script("2.1.295");
  const std::string second = script("2.1.296");
  const ScanCase cases[] = {
      {"openers only", openers, std::nullopt},
      {"openers only, the base among them", openers + kBase + openers, std::nullopt},
      {"a manifest, then openers", first + openers, DesktopCodeManifest{"2.1.295", kSum}},
      {"openers, then a manifest", openers + first, DesktopCodeManifest{"2.1.295", kSum}},
      {"openers around a manifest", openers + first + openers, DesktopCodeManifest{"2.1.295", kSum}},
      {"two different with openers between", first + openers + second + openers, std::nullopt,
       "Desktop 包含多个不同的 Code 版本清单，未猜测安装版本。"},
  };
  expect_scans(cases);
}

// Tens of thousands of object openers whose literals all reach the release base and share the
// one "')" at the end: each is refused at its first fault, not read again to that end.
TEST(DesktopCodeManifestText, ManyObjectOpenersReachingTheBase) {
  testing::SettingsGuard guard;
  auto openers = [](const std::string& piece) {
    std::string out;
    while (out.size() + piece.size() <= 960000) out += piece;
    return out;
  };
  const std::string empty_objects = openers("JSON.parse('{}");
  const std::string members = openers("JSON.parse('{\"a\":1}");
  const std::string in_texts = openers("JSON.parse('{\"a\":\"");
  const ScanCase cases[] = {
      {"empty objects, then the base", empty_objects + kBase + "')", std::nullopt},
      {"objects with a member, then the base", members + kBase + "')", std::nullopt},
      {"openers inside texts, then the base", in_texts + kBase + "\"}')", std::nullopt},
      {"empty objects, then a manifest", empty_objects + script(), DesktopCodeManifest{"2.1.295", kSum}},
      {"objects with a member around a manifest", members + script() + members + kBase + "')",
       DesktopCodeManifest{"2.1.295", kSum}},
  };
  expect_scans(cases);
}

TEST(DesktopCodeManifestText, VersionRule) {
  for (const char* good : {"0.0.0", "2.1.295", "1234567890.0.1234567890"}) EXPECT_TRUE(is_code_version(good)) << good;
  for (const char* bad : {"2.1", "2.1.295.1", "2.1a.295", "12345678901.0.0", "", "2..1", ".2.1", "2.1.", "2.1.-1",
                          "２.1.1", " 2.1.1"}) {
    EXPECT_FALSE(is_code_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::desktop_code
