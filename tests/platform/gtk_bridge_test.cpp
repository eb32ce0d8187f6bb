// The transport's rules for what a page sends.
#include "platform/linux/gtk_bridge.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(PageTransport, MessagesNeedAStringCommandAndAnObjectOfArguments) {
  auto m = parse_page_message(R"({"cmd":"get_install_root","args":{"b":1,"a":[true]}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->cmd, "get_install_root");
  EXPECT_EQ(m->args_json, R"({"a":[true],"b":1})");
  for (const char* no_args : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})"}) {
    auto n = parse_page_message(no_args);
    ASSERT_TRUE(n) << no_args;
    EXPECT_EQ(n->args_json, "{}");
  }
  for (const char* bad : {"", "null", "[]", R"("get_install_root")", R"({"args":{}})", R"({"cmd":5})",
                          R"({"cmd":"x","args":[1]})", R"({"cmd":"x","args":"a"})"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

TEST(PageTransport, PlatformOperationsAreNamedByPluginAndOperation) {
  EXPECT_EQ(plugin_operation("plugin:dialog|open"), "dialog:open");
  EXPECT_EQ(plugin_operation("plugin:dialog|ask"), "dialog:ask");
  EXPECT_EQ(plugin_operation("plugin:event|listen"), "event:listen");
  EXPECT_EQ(plugin_operation("plugin:webview|set_webview_zoom"), "webview:set_zoom");
  EXPECT_EQ(plugin_operation("plugin:window|close"), "window:close");
  EXPECT_FALSE(plugin_operation("get_install_root"));
  EXPECT_FALSE(plugin_operation("plugin:dialog"));
  EXPECT_FALSE(plugin_operation("plugin:|open"));
  EXPECT_FALSE(plugin_operation("Plugin:dialog|open"));
}

TEST(PageTransport, OnlyTheProgramsOwnOriginCounts) {
  EXPECT_TRUE(is_own_origin("corvane://localhost/index.html?balance-alert=1"));
  EXPECT_TRUE(is_own_origin("corvane://localhost"));
  EXPECT_FALSE(is_own_origin("corvane://localhost.evil.com/index.html"));
  EXPECT_FALSE(is_own_origin("corvane://other/index.html"));
  EXPECT_FALSE(is_own_origin("https://localhost/index.html"));
  EXPECT_FALSE(is_own_origin("about:blank"));
}

}  // namespace
}  // namespace corvane::platform
