// The built-in configuration and the capability grant.
#include <gtest/gtest.h>

#include <vector>

#include "context/app_config.h"
#include "context/capabilities.h"

namespace corvane::context {
namespace {

TEST(AppContext, IdentityPackageAndBuildSettings) {
  auto ctx = build_app_context(embedded_asset_table());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->product_name, "Corvane");
  EXPECT_EQ(ctx->version, "1.0.18");
  EXPECT_EQ(ctx->identifier, "com.corvane.desktop");
  EXPECT_EQ(ctx->frontend_dist, "../dist");
  EXPECT_EQ(ctx->dev_server_url, "http://127.0.0.1:5173/");
  // The addresses are compared: the context points at the caller's table and holds no copy, so the
  // table must outlive the context.
  EXPECT_EQ(ctx->assets, &embedded_asset_table());

  const PackageInfo& p = ctx->package;
  EXPECT_EQ(p.name, "Corvane");
  EXPECT_EQ(p.version, "1.0.18");
  // The numeric parts have to agree with the version text, so a new version means changing both
  // expectations here, along with the one in the platform description test.
  EXPECT_EQ(std::tie(p.major, p.minor, p.patch), std::make_tuple(1, 0, 18));
  EXPECT_EQ(p.authors, "Corvane");
  EXPECT_EQ(p.description, "Corvane desktop installer and Claude Code manager");
  EXPECT_EQ(p.package_name, "corvane");

  ASSERT_NE(ctx->default_icon_rgba, nullptr);
  EXPECT_EQ(ctx->default_icon_size, 16);
}

// The desktop draws the window's icon at the size it needs: all seven of the group, the
// smallest being the 16-pixel window icon itself. Each is the same artwork: see-through at
// the rounded corner, opaque and teal in the middle.
TEST(AppContext, IconGroupHasEverySize) {
  auto ctx = build_app_context(embedded_asset_table());
  ASSERT_TRUE(ctx.ok());
  const platform::AppDescription d = describe_for_platform(*ctx);
  std::vector<int> sizes;
  for (const platform::IconImage& image : d.icon_group) {
    sizes.push_back(image.size);
    // An assertion that ends the test, since the lambda below does arithmetic on this pointer and
    // the checks read through it.
    ASSERT_NE(image.rgba, nullptr) << image.size;
    // Rows run from the top with four bytes a pixel, red first and alpha last. In the 16-pixel
    // image the middle (8, 8) starts at byte (8 * 16 + 8) * 4 = 544, and index 3 from there is its
    // alpha.
    auto pixel = [&](int x, int y) { return image.rgba + (static_cast<std::size_t>(y) * image.size + x) * 4; };
    EXPECT_EQ(pixel(0, 0)[3], 0) << image.size << ": the corner is drawn";
    // The opposite corner is the last pixel of the buffer, so this also reads as far as the stated
    // size promises.
    EXPECT_EQ(pixel(image.size - 1, image.size - 1)[3], 0) << image.size;
    const std::uint8_t* middle = pixel(image.size / 2, image.size / 2);
    EXPECT_EQ(std::vector<int>(middle, middle + 4), (std::vector<int>{0x0F, 0x76, 0x6E, 0xFF})) << image.size;
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  // Calling front() on an empty vector is undefined, so the test has to stop here if the group is
  // empty.
  ASSERT_FALSE(d.icon_group.empty());
  // The same pointer, not just equal pixels: the group's first image and the default icon share
  // one buffer.
  EXPECT_EQ(d.icon_group.front().rgba, ctx->default_icon_rgba);
}

TEST(AppContext, MainWindow) {
  auto ctx = build_app_context(embedded_asset_table());
  ASSERT_TRUE(ctx.ok());
  const platform::WindowSpec& w = ctx->main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Corvane");
  EXPECT_EQ(std::tie(w.width, w.height), std::make_tuple(1360, 900));
  EXPECT_EQ(std::tie(w.min_width, w.min_height), std::make_tuple(1080, 720));
  // Empty rather than 0: the window has no fixed position and is centered instead.
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.y.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.decorations);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.drag_drop);
  // The window's own zoom keys are off, while the capability tests below grant the pages
  // webview:set_zoom.
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_FALSE(w.skip_taskbar);
}

TEST(AppContext, PlatformDescriptionServesTheTableAndAsksTheGrant) {
  auto ctx = build_app_context(embedded_asset_table());
  ASSERT_TRUE(ctx.ok());
  // The description carries two callbacks, serve_asset and allows, and the checks below call them
  // to show that they reach the asset table and the grant.
  const platform::AppDescription d = describe_for_platform(*ctx);
  EXPECT_EQ(d.identifier, "com.corvane.desktop");
  EXPECT_EQ(d.product_name, "Corvane");
  EXPECT_EQ(d.version, "1.0.18");
  EXPECT_EQ(d.main_window.label, "main");
  EXPECT_EQ(d.icon_rgba, ctx->default_icon_rgba);
  EXPECT_EQ(std::tie(d.icon_width, d.icon_height), std::make_tuple(16, 16));

  // The query doesn't take part in finding the file; the address still gets the main page.
  auto page = d.serve_asset("/index.html?balance-alert=1");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(std::string(page->body.begin(), page->body.end()).find("id=\"root\""), std::string::npos);

  EXPECT_TRUE(d.allows("balance-alert", "webview:set_zoom"));
  // The operation is the one just allowed, so the refusal comes from the label alone.
  EXPECT_FALSE(d.allows("settings", "webview:set_zoom"));
}

TEST(AppContext, AnEmptyTableServesNothing) {
  // Declared before the context, which keeps a pointer to it, and so destroyed after it. Building
  // succeeds without assets; only serving comes back empty, as even the main page is missing.
  const AssetTable none{};
  auto ctx = build_app_context(none);
  ASSERT_TRUE(ctx.ok());
  EXPECT_FALSE(describe_for_platform(*ctx).serve_asset("/").has_value());
}

TEST(Capabilities, BothWindowsInOrderForEveryOperation) {
  const CapabilityGrant g = resolve_capabilities();
  // Without this an empty grant would pass, because the loop would have nothing to check.
  ASSERT_FALSE(g.grants.empty());
  for (const auto& grant : g.grants) {
    // Vectors compare in order, so the same two labels the other way round would fail.
    EXPECT_EQ(grant.windows, (std::vector<std::string>{"balance-alert", "main"})) << grant.operation;
  }
}

TEST(Capabilities, WhatThePagesUseIsGrantedToBothWindows) {
  const CapabilityGrant g = resolve_capabilities();
  for (const char* op : {"event:listen", "event:unlisten", "dialog:open", "dialog:ask", "dialog:save",
                         "dialog:message", "webview:set_zoom", "app:version", "window:state"}) {
    // With the last argument left out the page counts as local; the next test passes false for a
    // remote one.
    EXPECT_TRUE(grant_allows(g, "main", op)) << op;
    EXPECT_TRUE(grant_allows(g, "balance-alert", op)) << op;
  }
}

TEST(Capabilities, NothingElseAndNobodyElse) {
  const CapabilityGrant g = resolve_capabilities();
  // No setter of windows or web views besides the zoom, no window creation.
  for (const char* op : {"window:set_size", "window:set_position", "window:set_title", "window:show", "window:hide",
                         "window:close", "window:destroy", "window:set_focus", "window:minimize",
                         "window:start_dragging", "window:create", "webview:create", "webview:print",
                         "webview:clear_browsing_data", "shell:open", "fs:read", ""}) {
    // The list ends with an empty operation name, which must not match anything either.
    EXPECT_FALSE(grant_allows(g, "main", op)) << op;
  }
  // The labels are plain words: exact, case-sensitive, no prefixes.
  for (const char* label : {"Main", "main2", "mai", "balance", "balance-alert-2", "", "*"}) {
    // The main window does hold event:listen, so only the label can cause a refusal. "mai" and
    // "main2" catch prefix matching in both directions, and "*" catches a wildcard.
    EXPECT_FALSE(grant_allows(g, label, "event:listen")) << label;
  }
  // A page from a remote origin is granted nothing, in either window.
  EXPECT_FALSE(grant_allows(g, "main", "event:listen", false));
  // Both operations are granted to these windows when the page is local, so the origin alone
  // decides here.
  EXPECT_FALSE(grant_allows(g, "balance-alert", "webview:set_zoom", false));
}

}  // namespace
}  // namespace corvane::context
