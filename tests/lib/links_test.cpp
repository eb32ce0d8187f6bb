// open_source and open_external_url: what reaches the system's opener, and what never does.
#include <gtest/gtest.h>

#include "lib/links.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using corvane::testing::HeadlessApp;
using corvane::testing::TempEnv;
using nlohmann::json;

TEST(Links, OpenSourceChoosesTheFixedPage) {
  TempEnv env;
  HeadlessApp app;
  const std::pair<const char*, const char*> cases[] = {
      {"vscode", "https://code.visualstudio.com/Download"},
      {"node", "https://nodejs.org/zh-cn/download"},
      {"git", "https://git-scm.com/download/win"},
      {"VSCode", "https://corvane.com/"},
      {"", "https://corvane.com/"},
      {"claude", "https://corvane.com/"},
      {"https://evil.example/", "https://corvane.com/"},
  };
  for (const auto& [id, url] : cases) {
    EXPECT_EQ(app.call("open_source", {{"id", id}}).body, R"({"ok":true})") << id;
    ASSERT_FALSE(app.desktop().opened_urls().empty());
    EXPECT_EQ(app.desktop().opened_urls().back(), url) << id;
  }
  EXPECT_EQ(app.desktop().opened_urls().size(), std::size(cases));
  EXPECT_EQ(app.error("open_source", {{"id", 3}}),
            "invalid args `id` for command `open_source`: invalid type: integer `3`, expected a string");
}

TEST(Links, ExternalUrlIsNormalisedBeforeItIsOpened) {
  TempEnv env;
  HeadlessApp app;
  const std::pair<const char*, const char*> cases[] = {
      {"  https://pellow.com/console  ", "https://pellow.com/console"},
      {"HTTPS://Pellow.COM/Path?q=1#top", "https://pellow.com/Path?q=1#top"},
      {"https://pellow.com", "https://pellow.com/"},
      {"http://pellow.com:80/a", "http://pellow.com/a"},
      {"https://pellow.com:443", "https://pellow.com/"},
      {"https://pellow.com:8443/x", "https://pellow.com:8443/x"},
      {"https://pellow.com/a b", "https://pellow.com/a%20b"},
      {"\thttp://127.0.0.1:28641/status\n", "http://127.0.0.1:28641/status"},
      // The URL rules' serialisation: Punycode hosts, '\\' as '/', the percent-encode sets.
      {"https://例子.测试/路径", "https://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84"},
      {"https://example.com/\\path\\x", "https://example.com//path/x"},
      {"https://example.com/a<b>\"c\"`{x}?k=<v>#<f>", "https://example.com/a%3Cb%3E%22c%22%60%7Bx%7D?k=%3Cv%3E#%3Cf%3E"},
      {"https://例子.测试/?q=值", "https://xn--fsqu00a.xn--0zwm56d/?q=%E5%80%BC"},
  };
  for (const auto& [given, opened] : cases) {
    auto reply = app.call("open_external_url", {{"url", given}});
    EXPECT_EQ(reply.body, R"({"ok":true})") << given;
    ASSERT_FALSE(app.desktop().opened_urls().empty());
    EXPECT_EQ(app.desktop().opened_urls().back(), opened) << given;
  }
}

TEST(Links, OnlyHttpAndHttpsEverReachTheOpener) {
  TempEnv env;
  HeadlessApp app;
  const std::pair<const char*, const char*> cases[] = {
      {"file:///etc/passwd", "只允许打开 HTTP 或 HTTPS 地址"},
      {"FILE:///C:/Windows/System32/calc.exe", "只允许打开 HTTP 或 HTTPS 地址"},
      {"mailto:support@corvane.com", "只允许打开 HTTP 或 HTTPS 地址"},
      {"javascript:alert(1)", "只允许打开 HTTP 或 HTTPS 地址"},
      {"ftp://files.example.com/", "只允许打开 HTTP 或 HTTPS 地址"},
      {"ms-settings:network", "只允许打开 HTTP 或 HTTPS 地址"},
      {"pellow.com:443", "只允许打开 HTTP 或 HTTPS 地址"},
      {"pellow.com/console", "网址格式不正确"},
      {"not a url at all", "网址格式不正确"},
      {"", "网址格式不正确"},
      {"   ", "网址格式不正确"},
      {"https://", "网址格式不正确"},
      {"//pellow.com/x", "网址格式不正确"},
      {"https://xn--zz.example/", "网址格式不正确"},
      {"https://例 子.test/", "网址格式不正确"},
  };
  for (const auto& [given, error] : cases) {
    EXPECT_EQ(app.error("open_external_url", {{"url", given}}), error) << given;
  }
  EXPECT_TRUE(app.desktop().opened_urls().empty());
}

TEST(Links, TheOpenersFailureIsAnsweredUnchanged) {
  TempEnv env;
  platform::HeadlessOptions options;
  options.open_url_fails = true;
  HeadlessApp app(options);
  EXPECT_EQ(app.error("open_external_url", {{"url", "https://pellow.com"}}), "系统找不到指定的文件。 (os error 2)");
  EXPECT_EQ(app.error("open_source", {{"id", "git"}}), "系统找不到指定的文件。 (os error 2)");
}

}  // namespace
}  // namespace corvane
