// The image component: the built-in package, hostile packages (each leaving no version or
// staging folder) and the repair of a damaged version folder.
#include "mcp/image_component.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "mcp/claude_json.h"
#include "mcp/embedded_packages.h"
#include "mcp/path_text.h"
#include "support/file_mode.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"
#include "build_paths.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using testing::ZipFixtureEntry;
using testing::read_file;
using testing::write_file;

// Feeds ensure_image_component packages built in memory from these five small files and checks the
// version folder it leaves beside the configuration. A manifest carries the digest of the package
// and of each file, so a test can spoil one of them at a time and expect the matching refusal. The
// built-in package goes through the same function with its own manifest. Several tests edit a file
// by position, so the order here matters: index 2 is the notice and index 3 the script.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"LICENSE-MCP.txt", "mcp licence"}, {"LICENSE-ZOD.txt", "zod licence"}, {"NOTICE.txt", "notice"},
    {"dist/index.js", "console.log(1)"}, {"package.json", "{}"},
};

// The package has to be final when it is passed in: its digest is taken here, and a later change
// to the bytes would be refused as a package mismatch.
Component manifest_of(const std::vector<std::pair<std::string, std::string>>& files, const std::string& package) {
  Component c{"0.1.1", sha256_hex(package), {}};
  for (const auto& [name, data] : files) c.files[name] = sha256_hex(data);
  return c;
}

// Keeps the order of the input, so an index into kFiles names the same file among the entries.
std::vector<ZipFixtureEntry> entries_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipFixtureEntry> out;
  for (const auto& [name, data] : files) out.push_back({name, data});
  return out;
}

class ImageComponent : public ::testing::Test {
 protected:
  fs::path config() const { return env_.home() / ".claude.json"; }
  fs::path component() const { return env_.home() / ".claude/corvane/mcp/corvane-image"; }
  // Gives an empty list when the component folder does not exist. Sorting puts a ".damaged-" name
  // before a version folder, as "." comes before the digits.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(component(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  testing::TempEnv env_;
};

TEST_F(ImageComponent, BuiltInPackageUnpacksIntoItsVersionFolder) {
  const Component& manifest = image_component_manifest();
  EXPECT_EQ(manifest.version, "0.1.1");
  EXPECT_EQ(sha256_hex(embedded_image_package()), manifest.sha256);
  // The embedded bytes are the build's own output.
  EXPECT_EQ(std::string(embedded_image_package()), read_file(fs::path(CORVANE_BINARY_DIR) / "payloads/corvane-image.zip"));
  std::vector<std::string> keys;
  for (const auto& [path, digest] : manifest.files) keys.push_back(path);
  EXPECT_EQ(keys, (std::vector<std::string>{"LICENSE-MCP.txt", "LICENSE-ZOD.txt", "NOTICE.txt", "dist/index.js", "package.json"}));

  auto script = ensure_image_component(config());
  ASSERT_TRUE(script) << script.error();
  // The folder name joins the version and the first 16 hex digits of the package digest, so two
  // packages of one version get separate folders.
  const std::string folder = manifest.version + "-" + manifest.sha256.substr(0, 16);
  EXPECT_EQ(path_text(*script), path_text(component() / folder / "dist" / "index.js"));
  EXPECT_EQ(*image_component_script(config()), *script);
  EXPECT_EQ(names(), std::vector<std::string>{folder});
  EXPECT_TRUE(verify_image_component(component() / folder));
  // A second save only verifies; an extra file does not matter.
  write_file(component() / folder / "extra.txt", "x");
  EXPECT_EQ(*ensure_image_component(config()), *script);
  EXPECT_EQ(names(), std::vector<std::string>{folder});
}

TEST_F(ImageComponent, HostilePackagesLeaveNothingBehind) {
  // Takes its argument by value, so the caller receives a copy to edit and kFiles stays as it is.
  auto with = [](std::vector<std::pair<std::string, std::string>> files) { return files; };
  std::string big(kComponentFileLimit + 1, 'x');
  struct Case {
    std::string name;
    std::string package;
    std::optional<Component> manifest;  // none: the package's own
    std::string error;
  };
  std::vector<Case> cases;
  {
    auto entries = entries_of(kFiles);
    // The package now has six entries against a manifest of five, which is refused on the count.
    entries.push_back({"extra.txt", "x"});
    cases.push_back({"extra entry", testing::zip_bytes(entries), std::nullopt, "生图组件文件数量不符"});
  }
  {
    auto files = with(kFiles);
    // The loop below puts the same name into the manifest, so package and manifest agree and the
    // ".." part itself is what gets refused.
    files[3].first = "../index.js";
    cases.push_back({"parent part", testing::zip_bytes(entries_of(files)), std::nullopt, "生图组件文件路径无效"});
  }
  {
    auto entries = entries_of(kFiles);
    // The manifest still lists "dist/index.js". A backslash is not turned into a slash, so the
    // script counts as missing.
    entries[3].name = "dist\\index.js";
    const std::string package = testing::zip_bytes(entries);
    cases.push_back({"backslash name", package, manifest_of(kFiles, package), "生图组件缺少必要文件"});
  }
  {
    // Stored data changed in place: the CRC no longer matches.
    auto entries = entries_of(kFiles);
    // Stored without compression, the text can be found and altered in the archive. The manifest
    // is made after the patch, so the package digest still matches and the CRC is what fails.
    entries[2].stored = true;
    std::string package = testing::zip_bytes(entries);
    testing::patch_bytes(package, "notice", "NOTICE");
    cases.push_back({"bad crc", package, manifest_of(kFiles, package), "生图组件解压失败"});
  }
  {
    auto files = with(kFiles);
    // The manifest will hold the digest of this very content, so the size is the reason for
    // refusing, though the text is the one for a failed file check.
    files[3].second = big;
    cases.push_back({"over 16 MiB", testing::zip_bytes(entries_of(files)), std::nullopt, "生图组件文件校验失败"});
  }
  {
    const std::string package = testing::zip_bytes(entries_of(kFiles));
    auto manifest = manifest_of(kFiles, package);
    // The package digest stays right, so the check gets as far as the single file.
    manifest.files["NOTICE.txt"] = sha256_hex("other");
    cases.push_back({"changed file", package, manifest, "生图组件文件校验失败"});
  }
  {
    const std::string package = testing::zip_bytes(entries_of(kFiles));
    auto manifest = manifest_of(kFiles, package);
    manifest.sha256 = sha256_hex("other");
    cases.push_back({"package digest", package, manifest, "随附生图组件校验失败"});
  }
  cases.push_back({"not a zip", "garbage", std::nullopt, "随附生图组件 ZIP 无效"});
  for (auto& c : cases) {
    // Rows without a manifest get one built from kFiles, with the same edit to the script as in
    // their package. Without those edits the rows would fail for a plain mismatch and not for the
    // path or the size.
    if (!c.manifest) {
      std::vector<std::pair<std::string, std::string>> files = kFiles;
      if (c.name == "parent part") files[3].first = "../index.js";
      if (c.name == "over 16 MiB") files[3].second = big;
      c.manifest = manifest_of(files, c.package);
    }
    auto result = ensure_image_component(config(), c.package, *c.manifest);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // Checked after every row, because the rows share one component folder and a leftover has to
    // be tied to the package that caused it.
    for (const auto& name : names()) ADD_FAILURE() << c.name << " left " << name;
  }
}

TEST_F(ImageComponent, ExactlySixteenMiBPasses) {
  auto files = kFiles;
  files[3].second = std::string(kComponentFileLimit, 'x');
  const std::string package = testing::zip_bytes(entries_of(files));
  auto result = ensure_image_component(config(), package, manifest_of(files, package));
  EXPECT_TRUE(result) << result.error();
}

TEST_F(ImageComponent, DamagedVersionFoldersAreMovedAsideAndUnpackedAfresh) {
  const std::string package = testing::zip_bytes(entries_of(kFiles));
  const Component manifest = manifest_of(kFiles, package);
  // The expected folder is worked out from the manifest here, since the damage has to be in place
  // before the component is ensured.
  const fs::path version = component() / ("0.1.1-" + manifest.sha256.substr(0, 16));
  const fs::path outside = env_.root() / "outside";
  write_file(outside / "keep.txt", "mine");
  // Each damage starts from an empty component folder and occupies the version path: a folder
  // missing one file, one with a changed script, a plain file, and a link to a folder elsewhere.
  const std::vector<std::pair<std::string, std::function<void()>>> damages = {
      {"no package.json", [&] { for (const auto& [n, d] : kFiles) if (n != "package.json") write_file(version / n, d); }},
      {"edited script", [&] { for (const auto& [n, d] : kFiles) write_file(version / n, n == "dist/index.js" ? "evil" : d); }},
      {"plain file", [&] { write_file(version, "x"); }},
      {"link elsewhere", [&] { fs::create_directories(component()); fs::create_symlink(outside, version); }},
  };
  const bool links = testing::makes_symbolic_links();  // Wine makes none: that case is left out
  for (const auto& [name, damage] : damages) {
    if (name == "link elsewhere" && !links) continue;
    // remove_all deletes a symbolic link itself and does not follow it, so clearing up never
    // reaches the outside folder.
    fs::remove_all(component());
    damage();
    auto result = ensure_image_component(config(), package, manifest);
    ASSERT_TRUE(result) << name << ": " << result.error();
    EXPECT_TRUE(verify_image_component(version, manifest)) << name;
    // symlink_status does not follow links, so this fails if the link was left in place and merely
    // filled with good files.
    EXPECT_EQ(fs::symlink_status(version).type(), fs::file_type::directory) << name;
    auto entries = names();
    // The damaged item is kept under a new name and not deleted, so it and the fresh version
    // folder make two entries.
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_TRUE(entries[0].starts_with(".damaged-")) << name;
  }
  if (links) {
    // The link case runs last, so the folder still shows its result: the link itself was renamed,
    // not what it points to.
    EXPECT_EQ(fs::symlink_status(component() / names()[0]).type(), fs::file_type::symlink);
  }
  EXPECT_EQ(read_file(outside / "keep.txt"), "mine");
  // One entry means that nothing was unpacked through the link into the folder outside.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST_F(ImageComponent, VerifyReportsTheFirstFailingFile) {
  const std::string package = testing::zip_bytes(entries_of(kFiles));
  const Component manifest = manifest_of(kFiles, package);
  const fs::path folder = env_.root() / "copy";
  for (const auto& [n, d] : kFiles) write_file(folder / n, d);
  EXPECT_TRUE(verify_image_component(folder, manifest));
  write_file(folder / "dist/index.js", "changed");
  EXPECT_EQ(verify_image_component(folder, manifest).error(), "生图组件校验失败，请检查组件文件");
  // The script is still changed, but this file comes before it in byte order ("L" before "d"), so
  // its absence is reported first.
  fs::remove(folder / "LICENSE-ZOD.txt");
  EXPECT_EQ(verify_image_component(folder, manifest).error(), "生图组件文件缺失，请重新安装组件");
  // The filesystem root is no usable place for a configuration, so no component folder can be
  // derived from it.
  EXPECT_EQ(image_component_dir("/").error(), "全局配置位置无效");
}

}  // namespace
}  // namespace corvane::mcp
