// The video package's manifest: its reading, its checks, installed.json and the file check.
#include "mcp/video_release.h"

#include <gtest/gtest.h>

#include "support/settings_guard.h"
#include "support/temp_env.h"
#include "video_fixture.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// SetUp runs after the members are built, so builtin_ is complete when it is handed over as the
// built-in package. Tests change copies of its release, which leaves builtin_ valid for the next
// comparison.
class VideoRelease : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_as_builtin(builtin_); }
  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::VideoPackage builtin_ = testing::video_package("0.3.2");
};

TEST_F(VideoRelease, ReadsTheRecordOnlyWithEachKeyOnceAndOfItsType) {
  // Variants are made from this parsed value and dumped again, so a refused text differs from an
  // accepted one in a single respect.
  const json good = json::parse(release_text(builtin_.release));
  auto read = parse_release(good.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "0.3.2");
  EXPECT_EQ(read->files.size(), 7u);
  // Upper-case letters sort before lower-case ones, and L before N, so this path precedes
  // NOTICE.txt, package.json and dist/index.js.
  EXPECT_EQ(read->files.begin()->first, "LICENSE-MCP.txt");  // byte order of the paths

  json extra = good;
  extra["notes"] = "ignored";
  EXPECT_TRUE(parse_release(extra.dump()));
  // The number 1 is the wrong type for every key here: four hold strings and files holds an
  // object.
  for (const char* key : {"id", "version", "sha256", "downloadUrl", "files"}) {
    json missing = good;
    missing.erase(key);
    EXPECT_FALSE(parse_release(missing.dump())) << key;
    json wrong = good;
    wrong[key] = 1;
    EXPECT_FALSE(parse_release(wrong.dump())) << key;
  }
  // A json object holds a key once, so the duplicate is spliced into the text, right after the
  // opening brace. Both values are well-formed strings; the repetition alone must cause the
  // refusal.
  std::string repeated = good.dump();
  repeated.insert(1, "\"version\":\"9.9.9\",");
  EXPECT_FALSE(parse_release(repeated));
  // The JSON library skips a leading byte order mark by itself, so parse_release has to refuse it
  // on its own.
  EXPECT_FALSE(parse_release("\xEF\xBB\xBF" + good.dump()));
  EXPECT_FALSE(parse_release("[]"));
}

TEST_F(VideoRelease, Validation) {
  constexpr std::string_view kSource = "MCP 发布信息无效，必须来自 Corvane 指定的 COS 下载源";
  const std::string host = settings().models.object_storage_host;
  struct Case {
    std::string version;
    std::string url;
    std::string error;
  };
  // An empty error means accepted. The limits come in pairs: 000001 has six digits and passes,
  // 1234567 has seven and fails; port 443 written out passes, 8443 fails. The .zip ending is
  // case-sensitive and is looked for in the path, so ?x=.ZIP does no harm while /a.ZIP is refused.
  // Text that is no URL gets its own message.
  const std::vector<Case> cases = {
      {"0.3.10", "https://" + host + "/a/corvane-video.zip", ""},
      {"000001.0.0", "https://" + host + "/a.zip", ""},
      {"0.3.2", "https://" + host + ":443/a.zip", ""},
      {"0.3.2", "https://" + host + "/a.zip?x=.ZIP", ""},
      {"0.3", "https://" + host + "/a.zip", std::string(kSource)},
      {"0.3.2.1", "https://" + host + "/a.zip", std::string(kSource)},
      {"0.3.2-beta", "https://" + host + "/a.zip", std::string(kSource)},
      {"v0.3.2", "https://" + host + "/a.zip", std::string(kSource)},
      {"0..2", "https://" + host + "/a.zip", std::string(kSource)},
      {"1234567.0.0", "https://" + host + "/a.zip", std::string(kSource)},
      {"0.3.2", "https://" + host + ":8443/a.zip", std::string(kSource)},
      {"0.3.2", "http://" + host + "/a.zip", std::string(kSource)},
      {"0.3.2", "https://user@" + host + "/a.zip", std::string(kSource)},
      {"0.3.2", "https://user:pw@" + host + "/a.zip", std::string(kSource)},
      {"0.3.2", "https://" + host + "/a.zip#x", std::string(kSource)},
      {"0.3.2", "https://" + host + "/a.ZIP", std::string(kSource)},
      {"0.3.2", "https://other.example/a.zip", std::string(kSource)},
      {"0.3.2", "not a url", "MCP 下载地址无效"},
  };
  for (const auto& c : cases) {
    // A fresh copy keeps id, files and digests valid, so the outcome depends on the version and
    // URL alone.
    Release r = builtin_.release;
    r.version = c.version;
    r.download_url = c.url;
    auto valid = validate_video_release(r);
    EXPECT_EQ(valid ? std::string() : valid.error(), c.error) << c.version << " " << c.url;
  }
  Release wrong_id = builtin_.release;
  wrong_id.id = "corvane-image";
  EXPECT_EQ(validate_video_release(wrong_id).error(), kSource);
}

TEST_F(VideoRelease, LayoutAndDigests) {
  auto error_of = [](const Release& r) {
    auto v = validate_video_release(r);
    return v ? std::string() : v.error();
  };
  Release added = builtin_.release;
  // The digest is well formed, so the refusal can come from the unexpected path only.
  added.files["extra.txt"] = std::string(64, 'a');
  Release dropped = builtin_.release;
  dropped.files.erase("NOTICE.txt");
  // Starting from dropped keeps the count at seven, so comparing counts would not notice this one:
  // the names must match, case included.
  Release renamed = dropped;
  renamed.files["notice.txt"] = std::string(64, 'a');
  for (const auto& r : {added, dropped, renamed}) EXPECT_EQ(error_of(r), "MCP 包文件结构不兼容");

  Release upper = builtin_.release;
  for (auto& [path, digest] : upper.files) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  upper.sha256 = std::string(64, 'F');
  EXPECT_EQ(error_of(upper), "");
  Release short_digest = builtin_.release;
  short_digest.files["package.json"].pop_back();
  EXPECT_EQ(error_of(short_digest), "MCP 校验值无效");
  Release bad_archive = builtin_.release;
  // The length is right at 64, but g is not a hex digit. The case above has valid digits and is
  // one short.
  bad_archive.sha256 = std::string(63, 'a') + "g";
  EXPECT_EQ(error_of(bad_archive), "MCP 校验值无效");
}

TEST_F(VideoRelease, InstalledStateAndFileCheck) {
  const fs::path root = env_.root() / "root";
  const fs::path version = root / "0.3.2";
  for (const auto& [path, content] : builtin_.files) write_file(version / path, content);

  ASSERT_TRUE(write_installed_release(root, builtin_.release));
  const std::string state = read_file(root / "installed.json");
  // rfind with position 0 can match at the start alone, so this is a starts-with test that also
  // fixes the order of the first three keys.
  EXPECT_EQ(state.rfind("{\"id\":\"corvane-video\",\"version\":\"0.3.2\",\"sha256\":\"", 0), 0u) << state;
  EXPECT_NE(state.find("\"downloadUrl\":"), std::string::npos);
  EXPECT_EQ(state.back(), '}');
  EXPECT_EQ(state.find(' '), std::string::npos);
  // The exact listing also shows that writing the state leaves no temporary file behind.
  EXPECT_EQ(testing::folder_names(root), (std::vector<std::string>{"0.3.2", "installed.json"}));
  ASSERT_TRUE(read_installed_release(root));

  // Upper-case digests pass the check; an extra file is ignored.
  Release upper = builtin_.release;
  for (auto& [path, digest] : upper.files) {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  write_file(version / "extra.txt", "x");
  EXPECT_TRUE(verify_component_files(version, upper));
  write_file(version / "NOTICE.txt", "changed");
  EXPECT_EQ(verify_component_files(version, builtin_.release).error(), "MCP 文件校验失败，请重新安装组件");
  fs::remove(version / "NOTICE.txt");
  EXPECT_EQ(verify_component_files(version, builtin_.release).error(), "MCP 文件缺失，请重新安装组件");

  json extra = json::parse(state);
  extra["more"] = true;
  write_file(root / "installed.json", extra.dump());
  // NOTICE.txt is still missing here, yet the read succeeds: it does not check every listed file,
  // which is the work of verify_component_files.
  EXPECT_TRUE(read_installed_release(root));
  extra.erase("files");
  write_file(root / "installed.json", extra.dump());
  EXPECT_FALSE(read_installed_release(root));
  // Restoring the good state makes the missing dist/index.js the sole reason for the next refusal.
  write_file(root / "installed.json", state);
  fs::remove(version / "dist/index.js");
  EXPECT_FALSE(read_installed_release(root));
  // A folder now stands at the path of the script, so a mere test for existence would wrongly
  // succeed.
  fs::create_directories(version / "dist/index.js");
  EXPECT_FALSE(read_installed_release(root));
}

}  // namespace
}  // namespace corvane::mcp
