// Reading and validating release entries, without a network.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/web_url.h"
#include "tools/software_release.h"
#include "tools/software_releases.h"

namespace corvane::tools {
namespace {
using nlohmann::json;

const std::string kSha(64, 'a');
const std::string kHex40 = "0123456789abcdef0123456789ABCDEF01234567";

json entry(const std::string& id, const std::string& version, const std::string& url) {
  return json{{"id", id},           {"version", version},         {"downloadUrl", url}, {"sha256", kSha},
              {"notes", "n"},       {"platform", "windows-x86_64"}, {"enabled", true}};
}

SoftwareRelease release(const std::string& id, const std::string& url, const std::string& version = "1.2.3") {
  auto r = read_software_release(entry(id, version, url));
  EXPECT_TRUE(r);
  return *r;
}

TEST(ReleaseEntry, ReadsStrictly) {
  auto full = entry("node", "1.0.0", "https://b.cos.r.myqcloud.com/n.zip");
  auto r = read_software_release(full);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "");
  EXPECT_EQ(r->component_version, "");
  const auto out = to_json(*r);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "downloadUrl", "sha256", "notes", "label",
                                            "componentVersion", "releaseKey", "platform", "enabled"}));

  for (const char* key : {"id", "version", "downloadUrl", "sha256", "notes", "platform", "enabled"}) {
    auto missing = full;
    missing.erase(key);
    EXPECT_FALSE(read_software_release(missing)) << "without " << key;
  }
  for (const char* key : {"label", "componentVersion", "releaseKey", "notes"}) {
    auto null_value = full;
    null_value[key] = nullptr;
    EXPECT_FALSE(read_software_release(null_value)) << key << " null";
  }
  auto enabled_text = full;
  enabled_text["enabled"] = "true";
  EXPECT_FALSE(read_software_release(enabled_text));
  auto extra = full;
  extra["Label"] = 5;  // other keys (case matters) are ignored
  EXPECT_TRUE(read_software_release(extra));
}

TEST(ReleaseEntry, ValidationTexts) {
  const std::string source = "软件包必须使用受支持的 HTTPS 发布源及对应的安装包格式";
  struct Case {
    std::string id;
    std::string url;
    std::string expected;  // "" = valid
  };
  const std::vector<Case> cases = {
      {"node", "https://bucket.cos.ap-guangzhou.myqcloud.com/env/node-v22.zip", ""},
      {"node", "https://Bucket.COS.ap-guangzhou.MyQcloud.com/env/NODE.ZIP", ""},
      {"node", "https://bucket.cos.r.myqcloud.com/a.zip?sign=1", ""},
      {"node", "https://bucket.cos.r.myqcloud.com:443/a.zip", ""},
      {"node", "https://bucket.cos.r.myqcloud.com/x/../a.zip", ""},
      {"git", "https://bucket.cos.r.myqcloud.com/PortableGit.7z.exe", ""},
      {"git", "https://bucket.cos.r.myqcloud.com/PortableGit.exe", source},
      {"corvane", "https://bucket.cos.r.myqcloud.com/setup.exe", ""},
      {"cc-switch", "https://bucket.cos.r.myqcloud.com/a.msi", ""},
      {"node", "https://bucket.cos.r.myqcloud.com:8443/a.zip", source},
      {"node", "https://user@bucket.cos.r.myqcloud.com/a.zip", source},
      {"node", "https://:pw@bucket.cos.r.myqcloud.com/a.zip", source},
      {"node", "https://bucket.cos.r.myqcloud.com/a.zip#frag", source},
      {"node", "http://bucket.cos.r.myqcloud.com/a.zip", source},
      {"node", "https://bucket.cos.myqcloud.com/a.zip", source},
      {"node", "https://.cos.r.myqcloud.com/a.zip", source},
      {"node", "https://bucket.oss.r.myqcloud.com/a.zip", source},
      {"node", "https://evil.com/a.zip", source},
      {"node", "https://bucket.cos.r.myqcloud.com/a.zip.exe", source},
      {"node", "not a url", "软件包地址无效"},
      {"node", "https://", "软件包地址无效"},
      {"node", "https://bucket.cos.r.myqcloud.com:99999/a.zip", "软件包地址无效"},
      {"unknown", "https://bucket.cos.r.myqcloud.com/a.zip", "不支持的软件标识"},
      {"codex", "https://bucket.cos.r.myqcloud.com/a.zip", "不支持的软件标识"},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude-" + kHex40 + ".msix", ""},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude-" + kHex40 + ".msix?x=1", source},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2/Claude-" + kHex40 + ".msix", source},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2.3.4/Claude-" + kHex40 + ".msix", source},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude-" + kHex40.substr(1) + ".msix", source},
      {"claude-desktop", "https://downloads.claude.ai/releases//win32/x64/1.2.3/Claude-" + kHex40 + ".msix", source},
      {"claude-desktop", "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude%20-" + kHex40 + ".msix", source},
      {"claude-desktop", "https://bucket.cos.r.myqcloud.com/Claude.msix", ""},
      {"vscode", "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude-" + kHex40 + ".exe", source},
      {"claude-desktop-code", "https://downloads.claude.ai/claude-code-releases/2.1.3/win32-x64/claude.exe.zst", ""},
      {"claude-desktop-code", "https://downloads.claude.ai/claude-code-releases/rc/" + kHex40 + "/2.1.3/win32-x64/claude.exe.zst", ""},
      {"claude-desktop-code", "https://downloads.claude.ai/claude-code-releases/2.1.3/win32-x64/claude.exe.zst/", source},
  };
  for (const auto& c : cases) {
    const auto status = validate_software_release(release(c.id, c.url));
    if (c.expected.empty()) {
      EXPECT_TRUE(status) << c.id << " " << c.url << ": " << status.error();
    } else {
      EXPECT_FALSE(status) << c.id << " " << c.url;
      if (!status) {
        EXPECT_EQ(status.error(), c.expected) << c.id << " " << c.url;
      }
    }
  }
}

TEST(ReleaseEntry, DigestVersionPlatformAndFlag) {
  const std::string url = "https://bucket.cos.r.myqcloud.com/a.zip";
  auto r = release("node", url);
  r.sha256 = std::string(64, 'F');
  EXPECT_TRUE(validate_software_release(r));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    r.sha256 = bad;
    EXPECT_EQ(validate_software_release(r).error(), "软件包缺少有效的 SHA-256 校验值");
  }
  const std::string state = "软件版本、平台或发布状态无效";
  auto v = release("node", url, "latest");
  EXPECT_EQ(validate_software_release(v).error(), state);
  auto p = release("node", url);
  p.platform = "windows-arm64";
  EXPECT_EQ(validate_software_release(p).error(), state);
  auto e = release("node", url);
  e.enabled = false;
  EXPECT_EQ(validate_software_release(e).error(), state);
}

TEST(ReleaseList, BodyRules) {
  const std::string url = "https://bucket.cos.r.myqcloud.com/a.zip";
  auto body = [](json releases) { return json{{"ok", true}, {"releases", releases}}.dump(); };
  struct Case {
    std::string body;
    std::string expected;
  };
  auto codex_without_digest = entry("codex", "1.0.0", url);
  codex_without_digest.erase("sha256");
  auto labelled_null = entry("node", "1.0.0", url);
  labelled_null["label"] = nullptr;
  auto disabled = entry("git", "2.0.0", "https://b.cos.r.myqcloud.com/g.7z.exe");
  disabled["enabled"] = false;
  const std::vector<Case> cases = {
      {"not json", "更新服务返回了无效清单"},
      {R"({"ok":"true","releases":[]})", "更新服务未返回有效结果"},
      {R"({"ok":1,"releases":[]})", "更新服务未返回有效结果"},
      {R"([1,2])", "更新服务未返回有效结果"},
      {R"({"ok":true})", "软件清单格式无效"},
      {R"({"ok":true,"releases":{}})", "软件清单格式无效"},
      {body({labelled_null}), "软件清单格式无效"},
      {body({codex_without_digest}), "软件清单格式无效"},
      {body({entry("foo", "1.0.0", url)}), "不支持的软件标识"},
      {body({disabled}), "软件版本、平台或发布状态无效"},
      {body({entry("node", "1.0.0", url), entry("node", "1.0.1", url)}), "软件清单存在重复版本"},
  };
  for (const auto& c : cases) {
    auto r = read_release_list_body(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.expected) << c.body;
  }

  // Dropped ids need only read; two Claude Desktop versions may stand side by side.
  const std::string desktop = "https://downloads.claude.ai/releases/win32/x64/1.2.3/Claude-" + kHex40 + ".msix";
  auto ok = read_release_list_body(body({entry("codex", "x", "ftp://nowhere"), entry("claude", "1", "bad"),
                                         entry("node", "22.1.0", url), entry("claude-desktop", "1.2.3", desktop),
                                         entry("claude-desktop", "1.2.4", desktop)}));
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].id, "node");
  auto same = read_release_list_body(
      body({entry("claude-desktop", "1.2.3", desktop), entry("claude-desktop", "1.2.3", desktop)}));
  EXPECT_EQ(same.error(), "软件清单存在重复版本");
}

}  // namespace
}  // namespace corvane::tools
