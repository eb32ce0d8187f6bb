#include "desktop/tier_rules.h"

#include <gtest/gtest.h>

#include "lib/common/settings.h"

namespace corvane {
namespace {
using nlohmann::json;

json deepseek_chat() {
  return json{{"baseUrl", "https://api.deepseek.com/anthropic"}, {"apiKey", "k"}, {"model", "deepseek-chat"}};
}

TEST(TierRules, CredentialPrefersTrimmedTokenThenKey) {
  EXPECT_EQ(desktop_credential(json{{"authToken", "  t  "}, {"apiKey", "k"}}), "t");
  EXPECT_EQ(desktop_credential(json{{"authToken", "   "}, {"apiKey", " k "}}), "k");
  EXPECT_EQ(desktop_credential(json{{"authToken", 5}}), "");
}

TEST(TierRules, ClaudeNames) {
  EXPECT_TRUE(is_claude_model_name("  Claude-Opus-4-6 "));
  EXPECT_TRUE(is_claude_model_name("anthropic/claude-x"));
  EXPECT_FALSE(is_claude_model_name("gpt-claude-"));
}

TEST(TierRules, TierModelFallsBackToMainModel) {
  json p = {{"defaultHaiku", "  "}, {"model", " main "}, {"defaultOpus", "big"}};
  EXPECT_EQ(tier_model(p, "haiku"), "main");
  EXPECT_EQ(tier_model(p, "opus"), "big");
  EXPECT_EQ(tier_model(p, "anything"), "main");
  EXPECT_EQ(tier_model(json::object(), "haiku"), "");
}

TEST(TierRules, RequestedNameChoosesTier) {
  json p = {{"defaultSonnet", "s"}, {"defaultOpus", "o"}, {"defaultFable", "f"}, {"defaultHaiku", "h"}};
  struct Case {
    const char* requested;
    const char* model;
  } cases[] = {{"CLAUDE-HAIKU-4-5-20251001", "h"}, {"claude-opus-haiku", "h"}, {"x-fable-opus", "f"},
               {"claude-opus-4-6", "o"}, {"whatever", "s"}};
  for (const auto& c : cases) EXPECT_EQ(model_for_requested_name(p, c.requested), c.model) << c.requested;
}

TEST(TierRules, DeepSeekEndpointAndAliasRoute) {
  struct Case {
    const char* url;
    bool deepseek;
  } cases[] = {{"https://api.deepseek.com", true},          {"https://API.DeepSeek.com/", true},
               {"https://api.deepseek.com/anthropic///", true}, {"https://api.deepseek.com/anthropic/v1", false},
               {"https://api.deepseek.com/Anthropic", false},  {"https://other.example/anthropic", false},
               {"not a url", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_deepseek_anthropic_endpoint(json{{"baseUrl", c.url}}), c.deepseek) << c.url;
  }
  EXPECT_FALSE(needs_model_alias_route(deepseek_chat()));
  EXPECT_FALSE(needs_model_alias_route(json{{"baseUrl", "https://x.example"}}));
  EXPECT_FALSE(needs_model_alias_route(json{{"baseUrl", "https://x.example"}, {"model", "claude-sonnet-4-6"}}));
  EXPECT_TRUE(needs_model_alias_route(
      json{{"baseUrl", "https://x.example"}, {"model", "claude-sonnet-4-6"}, {"defaultHaiku", "glm-4"}}));
}

TEST(TierRules, DeepSeekChatModelDirectAndRoute) {
  auto direct = desktop_inference_models(deepseek_chat(), false);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(*direct, json::parse(R"([{"labelOverride":"deepseek-chat","name":"claude-sonnet-4-6","supports1m":true},
                                     {"labelOverride":"deepseek-chat","name":"claude-haiku-4-5","supports1m":true}])"));
  auto route = desktop_inference_models(deepseek_chat(), true);
  ASSERT_TRUE(route);
  ASSERT_EQ(route->size(), 4u);
  const char* names[] = {"claude-sonnet-4-6", "claude-opus-4-6", "claude-fable-5", "claude-haiku-4-5"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((*route)[i], json({{"labelOverride", "deepseek-chat"}, {"name", names[i]}}));
  }
  json one_m = deepseek_chat();
  one_m["enable1mContext"] = true;
  EXPECT_EQ((*desktop_inference_models(one_m, true))[0],
            json({{"labelOverride", "deepseek-chat"}, {"name", "claude-sonnet-4-6"}, {"prefer1m", true}, {"supports1m", true}}));
  json reasoner = deepseek_chat();
  reasoner["defaultOpus"] = "DeepSeek-Reasoner";
  auto r = desktop_inference_models(reasoner, false);
  EXPECT_EQ((*r)[1]["name"], "claude-opus-4-6");
  EXPECT_EQ((*r)[1]["labelOverride"], "DeepSeek-Reasoner");
}

TEST(TierRules, DirectModeErrors) {
  json mixed = {{"baseUrl", "https://x.example"}, {"model", "claude-sonnet-4-6"}, {"defaultHaiku", "glm-4"}};
  auto r = desktop_inference_models(mixed, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Claude Desktop 直连要求 Claude 模型名；非 Claude 模型需要网关支持服务器端 Claude 别名映射。DeepSeek "
            "官方 Anthropic 接口可直接使用。");
  auto empty = desktop_inference_models(json{{"baseUrl", "https://x.example"}}, true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "请先在模型配置里选择至少一个模型。");

  json same = {{"baseUrl", "https://x.example"}};
  for (const char* f : {"defaultSonnet", "defaultOpus", "defaultFable", "defaultHaiku"}) same[f] = "Claude-Custom ";
  auto one = desktop_inference_models(same, false);
  EXPECT_EQ(*one, json::parse(R"([{"labelOverride":"Claude-Custom","name":"Claude-Custom"}])"));
}

TEST(TierRules, GatewayBaseUrlChecks) {
  auto base = [](json extra) {
    json p = {{"baseUrl", "https://relay.example/api"}, {"apiKey", "k"}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
  };
  struct Case {
    json extra;
    const char* error;  // null: passes
  } cases[] = {
      {json::object(), nullptr},
      {{{"baseUrl", "http://127.0.0.1:9/x"}}, nullptr},
      {{{"baseUrl", "http://[::1]:9"}}, nullptr},
      {{{"baseUrl", "http://LOCALHOST:9"}}, nullptr},
      {{{"baseUrl", "relay.example"}}, "Gateway Base URL 格式不正确。"},
      {{{"baseUrl", "http://relay.example"}}, "Gateway 需要 HTTPS 地址；本机测试可使用 localhost/127.0.0.1 的 HTTP 地址。"},
      {{{"baseUrl", "mailto:x@y"}}, "Gateway 需要 HTTPS 地址；本机测试可使用 localhost/127.0.0.1 的 HTTP 地址。"},
      {{{"baseUrl", "https://u:p@relay.example"}}, "Gateway Base URL 请仅填写接口地址，不要包含账号、查询参数或片段。"},
      {{{"baseUrl", "https://relay.example/?a=1"}}, "Gateway Base URL 请仅填写接口地址，不要包含账号、查询参数或片段。"},
      {{{"baseUrl", "https://relay.example/#f"}}, "Gateway Base URL 请仅填写接口地址，不要包含账号、查询参数或片段。"},
      {{{"protocol", "openai"}}, "Claude Desktop 需要中转站的 Anthropic Messages 兼容接口。请使用该接口地址；仅有 OpenAI Chat 接口的配置暂不支持。"},
      {{{"protocol", "auto"}}, nullptr},
      {{{"authScheme", "X-API-KEY"}}, "Gateway 鉴权方式只支持 bearer 或 x-api-key。"},
      {{{"authScheme", "x-api-key"}}, nullptr},
      {{{"apiKey", "  "}}, "请先填写供应商 API Key。"},
  };
  for (const auto& c : cases) {
    auto r = validate_gateway_base_url(base(c.extra));
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.extra.dump() << ": " << r.error();
    } else {
      EXPECT_FALSE(r) << c.extra.dump();
      if (!r) {
        EXPECT_EQ(r.error(), c.error) << c.extra.dump();
      }
    }
  }
}

TEST(TierRules, LocalTokenDependsOnCredentialAndUrl) {
  json p = {{"baseUrl", " https://a.example "}, {"apiKey", " k "}};
  std::string token = local_gateway_token(p);
  ASSERT_EQ(token.size(), 8u + 64u);
  EXPECT_EQ(token.rfind("corvane-", 0), 0u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_EQ(token, local_gateway_token(json{{"baseUrl", "https://a.example"}, {"authToken", "k"}}));
  EXPECT_NE(token, local_gateway_token(json{{"baseUrl", "https://b.example"}, {"apiKey", "k"}}));
  EXPECT_NE(token, local_gateway_token(json{{"baseUrl", "https://a.example"}, {"apiKey", "j"}}));
}

TEST(TierRules, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace corvane
