#include "context/app_config.h"

#include <array>
#include <charconv>

#include "context/app_icon.h"

namespace corvane::context {
namespace {

constexpr const char* kProductName = "Corvane";
constexpr const char* kVersion = "1.0.18";
constexpr const char* kIdentifier = "com.corvane.desktop";
constexpr const char* kDevServer = "http://127.0.0.1:5173/";

Result<PackageInfo> parse_package(const std::string& version) {
  PackageInfo p{kProductName, version, 0, 0, 0, "Corvane", "Corvane desktop installer and Claude Code manager",
                "corvane"};
  int* parts[] = {&p.major, &p.minor, &p.patch};
  const char* cur = version.data();
  const char* end = version.data() + version.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(cur, end, *parts[i]);
    if (ec != std::errc() || next == cur) return fail("invalid version text: " + version);
    cur = next;
    if (i < 2) {
      if (cur == end || *cur != '.') return fail("invalid version text: " + version);
      ++cur;
    }
  }
  if (cur != end) return fail("invalid version text: " + version);
  return p;
}

platform::WindowSpec main_window_config() {
  platform::WindowSpec w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1360;
  w.height = 900;
  w.min_width = 1080;
  w.min_height = 720;
  w.center = true;
  w.resizable = true;
  w.decorations = true;
  w.visible = true;
  w.focus = true;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  return w;
}

}  // namespace

Result<AppContext> build_app_context(const AssetTable& assets) {
  AppContext ctx;
  ctx.main_window = main_window_config();
  ctx.dev_server_url = kDevServer;
  ctx.frontend_dist = "../dist";
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;
  ctx.assets = &assets;
  auto package = parse_package(kVersion);
  if (!package) return fail(package.error());
  ctx.package = package.value();
  ctx.grant = resolve_capabilities();
  ctx.default_icon_rgba = app_icon_rgba16();
  ctx.default_icon_size = 16;
  return ctx;
}

platform::AppDescription describe_for_platform(const AppContext& ctx) {
  platform::AppDescription d;
  d.identifier = ctx.identifier;
  d.product_name = ctx.product_name;
  d.version = ctx.version;
  d.main_window = ctx.main_window;
  d.icon_rgba = ctx.default_icon_rgba;
  d.icon_width = ctx.default_icon_size;
  d.icon_height = ctx.default_icon_size;
  const auto group = app_icon_group();
  d.icon_group.assign(group.begin(), group.end());
  const AssetTable* table = ctx.assets;
  d.serve_asset = [table](const std::string& path) -> std::optional<platform::AppDescription::Asset> {
    if (table == nullptr) return std::nullopt;
    auto served = serve_asset(*table, path);
    if (!served) return std::nullopt;
    return platform::AppDescription::Asset{std::move(served->body), std::move(served->content_type)};
  };
  CapabilityGrant grant = ctx.grant;
  d.allows = [grant](const std::string& label, const std::string& op) { return grant_allows(grant, label, op); };
  return d;
}

}  // namespace corvane::context
