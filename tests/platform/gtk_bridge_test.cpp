// The transport's rules for what a page sends.
#include "platform/linux/gtk_bridge.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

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
