// The driven run's settings file: members applied, every mistake refused as a whole, and
// the file ignored without automation.
#include "lib/test_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using corvane::testing::SettingsGuard;
using corvane::testing::TempEnv;
using corvane::testing::write_file;

class TestSettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& content) {
    const auto path = env.root() / "settings.json";
    write_file(path, content);
    return path;
  }
  TempEnv env;
  SettingsGuard guard;
};

TEST_F(TestSettingsFile, AppliesEveryMember) {
  Settings s;
  const auto path = file(R"({
    "common.test_tls_trust_file": "/t/ca.pem",
    "common.test_connect_to": ["a.example:443:127.0.0.1:4000", "b.example:443:127.0.0.1:4001"],
    "tools.update_host": "127.0.0.1:4443",
    "tools.vendor_download_host": "vendor.test",
    "models.object_storage_host": "bucket.cos.ap-test.myqcloud.com",
    "models.skills_archive_url": "https://127.0.0.1:5/skills.zip",
    "relay.relay_base": "https://127.0.0.1:6",
    "desktop.gateway_port": 38641
  })");
  ASSERT_TRUE(apply_test_settings_file(path, s));
  EXPECT_EQ(s.common.test_tls_trust_file, "/t/ca.pem");
  EXPECT_EQ(s.common.test_connect_to,
            (std::vector<std::string>{"a.example:443:127.0.0.1:4000", "b.example:443:127.0.0.1:4001"}));
  EXPECT_EQ(s.tools.update_host, "127.0.0.1:4443");
  EXPECT_EQ(s.tools.vendor_download_host, "vendor.test");
  EXPECT_EQ(s.models.object_storage_host, "bucket.cos.ap-test.myqcloud.com");
  EXPECT_EQ(s.models.skills_archive_url, "https://127.0.0.1:5/skills.zip");
  EXPECT_EQ(s.relay.relay_base, "https://127.0.0.1:6");
  EXPECT_EQ(s.desktop.gateway_port, 38641);
}

TEST_F(TestSettingsFile, OneConnectToTextAndAbsentMembersKeepTheirValues) {
  Settings s;
  const Settings before = s;
  ASSERT_TRUE(apply_test_settings_file(file(R"({"common.test_connect_to": "h:443:127.0.0.1:1"})"), s));
  EXPECT_EQ(s.common.test_connect_to, std::vector<std::string>{"h:443:127.0.0.1:1"});
  EXPECT_EQ(s.tools.update_host, before.tools.update_host);
  EXPECT_EQ(s.desktop.gateway_port, before.desktop.gateway_port);
  ASSERT_TRUE(apply_test_settings_file(file("{}"), s));
}

TEST_F(TestSettingsFile, RefusesMistakesAndChangesNothing) {
  struct Case {
    const char* content;
    const char* says;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "must hold a JSON object"},
      {R"({"tools.update_hots": "x"})", "unknown member \"tools.update_hots\""},
      {R"({"common.user_agent": "x"})", "unknown member \"common.user_agent\""},
      {R"({"tools": {"update_host": "x"}})", "unknown member \"tools\""},
      {R"({"tools.update_host": 5})", "member \"tools.update_host\" must be a text"},
      {R"({"common.test_connect_to": ["a", 1]})", "must be a text or a list of texts"},
      {R"({"common.test_connect_to": {}})", "must be a text or a list of texts"},
      {R"({"desktop.gateway_port": "28642"})", "must be a whole number"},
      {R"({"desktop.gateway_port": 1.5})", "must be a whole number"},
      {R"({"desktop.gateway_port": 0})", "between 1 and 65535"},
      {R"({"desktop.gateway_port": 65536})", "between 1 and 65535"},
      // A good member before a bad one is not applied either.
      {R"({"relay.relay_base": "https://127.0.0.1:1", "relay.relay_bse": "x"})", "unknown member"},
  };
  for (const auto& c : cases) {
    Settings s;
    const std::string before_relay = s.relay.relay_base;
    const auto applied = apply_test_settings_file(file(c.content), s);
    ASSERT_FALSE(applied) << c.content;
    EXPECT_NE(applied.error().find(c.says), std::string::npos) << c.content << " -> " << applied.error();
    EXPECT_EQ(s.relay.relay_base, before_relay) << c.content;
    EXPECT_EQ(s.desktop.gateway_port, 28641) << c.content;
  }
  Settings s;
  const auto missing = apply_test_settings_file(env.root() / "none.json", s);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("does not exist"), std::string::npos) << missing.error();
  const auto folder = apply_test_settings_file(env.root(), s);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("cannot be read"), std::string::npos) << folder.error();
}

TEST_F(TestSettingsFile, ReadFromTheEnvironmentOnlyOnADrivenRun) {
  const std::string host = settings().tools.update_host;
  env.set(kTestSettingsVariable, file(R"({"tools.update_host": "127.0.0.1:9"})").string());

  env.set("CORVANE_AUTOMATION", std::nullopt);
  ASSERT_TRUE(apply_test_settings_from_environment());
  EXPECT_EQ(settings().tools.update_host, host);

  env.set("CORVANE_AUTOMATION", "0");
  ASSERT_TRUE(apply_test_settings_from_environment());
  EXPECT_EQ(settings().tools.update_host, host);

  env.set("CORVANE_AUTOMATION", "1");
  ASSERT_TRUE(apply_test_settings_from_environment());
  EXPECT_EQ(settings().tools.update_host, "127.0.0.1:9");

  // A bad file on a user's run is never even read.
  env.set(kTestSettingsVariable, file("not json").string());
  env.set("CORVANE_AUTOMATION", std::nullopt);
  EXPECT_TRUE(apply_test_settings_from_environment());
  env.set("CORVANE_AUTOMATION", "1");
  EXPECT_FALSE(apply_test_settings_from_environment());

  env.set(kTestSettingsVariable, "");
  EXPECT_TRUE(apply_test_settings_from_environment());
}

}  // namespace
}  // namespace corvane
