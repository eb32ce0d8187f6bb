// The video package built into the program: the build's own bytes, seven files that match their
// manifest, and a download address on the object-storage host.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/zip_reader.h"
#include "mcp/claude_json.h"
#include "mcp/embedded_packages.h"
#include "support/temp_env.h"
#include "build_paths.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;

// Compares the embedded package and manifest with the files the build wrote to its payloads
// folder, then checks the manifest against the package itself. The package digest, the list of
// paths and the digest of each unpacked file all have to agree, so a change to the package needs a
// matching manifest.
TEST(EmbeddedVideoPackage, IsTheBuildsPackageAndMatchesItsManifest) {
  const std::string package(embedded_video_package());
  const fs::path out = fs::path(CORVANE_BINARY_DIR) / "payloads";
  EXPECT_EQ(package, testing::read_file(out / "corvane-video.zip"));
  EXPECT_EQ(std::string(embedded_video_manifest()), testing::read_file(out / "corvane-video.json"));

  // The ordered form keeps keys as they stand in the text, so the comparison below also pins their
  // order; plain json would sort them.
  const auto manifest = nlohmann::ordered_json::parse(embedded_video_manifest());
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "sha256", "downloadUrl", "files"}));
  EXPECT_EQ(manifest["id"], "corvane-video");
  EXPECT_EQ(manifest["version"], "0.3.2");
  EXPECT_EQ(manifest["sha256"], sha256_hex(package));
  EXPECT_EQ(manifest["downloadUrl"],
            std::string("https://") + CORVANE_STORAGE_HOST + "/%E7%8E%AF%E5%A2%83/corvane-video-0.3.2.zip");

  auto zip = ZipReader::open_memory(package);
  ASSERT_TRUE(zip) << zip.error();
  std::vector<std::string> stored;
  for (const auto& entry : zip->entries()) stored.push_back(entry.name);
  const std::vector<std::string> expected{"LICENSE-MCP.txt", "LICENSE-ZOD.txt",   "NOTICE.txt",  "dist/check.mjs",
                                          "dist/index.js",   "fixtures/demo.mp4", "package.json"};
  // Entries are stored in byte order, upper case before lower, and the manifest lists them in that
  // same order.
  EXPECT_EQ(stored, expected);
  std::vector<std::string> listed;
  for (const auto& [path, digest] : manifest["files"].items()) listed.push_back(path);
  EXPECT_EQ(listed, expected);
  // The index serves both the archive and the stored names, which were collected in entry order.
  // Each read is capped at 64 MiB.
  for (std::size_t i = 0; i < zip->entry_count(); ++i) {
    auto bytes = zip->read_all(i, 64u << 20, "too large");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(manifest["files"][stored[i]], sha256_hex(*bytes)) << stored[i];
  }
}

}  // namespace
}  // namespace corvane::mcp
