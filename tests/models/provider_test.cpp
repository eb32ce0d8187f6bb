#include "models/provider.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using nlohmann::json;

// The three credential rules side by side: where they agree and where they part.
TEST(Provider, CredentialRules) {
  struct Case {
    const char* name;
    json provider;
    std::string desktop, stated, settings;
  };
  const Case cases[] = {
      {"token wins", {{"authToken", "t"}, {"apiKey", "k"}}, "t", "t", "t"},
      {"padded token", {{"authToken", "  t  "}, {"apiKey", "k"}}, "t", "  t  ", "  t  "},
      {"empty token", {{"authToken", ""}, {"apiKey", " k "}}, "k", "", " k "},
      {"blank token", {{"authToken", "   "}, {"apiKey", " k "}}, "k", "   ", "   "},
      {"token not text", {{"authToken", 5}, {"apiKey", "k"}}, "k", "k", "k"},
      {"key only", {{"apiKey", " k "}}, "k", " k ", " k "},
      {"nothing", json::object(), "", "", ""},
      {"not an object", json::array({"authToken"}), "", "", ""},
  };
  for (const auto& c : cases) {
    const Provider p(c.provider);
    EXPECT_EQ(desktop_credential(p), c.desktop) << c.name;
    EXPECT_EQ(stated_credential(p), c.stated) << c.name;
    EXPECT_EQ(settings_credential(p), c.settings) << c.name;
  }
}

TEST(Provider, FieldsAreReadOnceAndTheObjectKept) {
  const json raw = {{"id", "p1"},           {"name", "GLM"},         {"baseUrl", "  https://relay.example/api  "},
                    {"model", "glm-4.6"},    {"defaultOpus", 7},      {"enable1mContext", "true"},
                    {"authScheme", "x-api-key"}, {"extra", {{"kept", true}}}};
  const Provider p(raw);
  EXPECT_EQ(p.raw, raw);
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(trimmed_base_url(p), "https://relay.example/api");
  EXPECT_EQ(p.model, "glm-4.6");
  EXPECT_FALSE(p.default_opus.has_value());  // not text
  EXPECT_FALSE(p.enable_1m_context);          // only JSON true counts
  EXPECT_EQ(p.auth_scheme, "x-api-key");
  EXPECT_EQ(p.text_field("defaultOpus"), std::nullopt);
  EXPECT_EQ(p.text_field("name"), "GLM");
  EXPECT_EQ(p.field("extra"), json({{"kept", true}}));
  EXPECT_TRUE(Provider(nullptr).is_null());
}

}  // namespace
}  // namespace corvane
