#pragma once
// The program's fixed description of itself: identity, main window, icon, package record
// and the window capabilities. Everything is compiled in; nothing is read at start.
#include <cstdint>
#include <string>
#include <vector>

#include "context/asset_table.h"
#include "context/capabilities.h"
#include "lib/common/result.h"
#include "platform/desktop.h"

namespace corvane::context {

struct PackageInfo {
  std::string name;
  std::string version;  // "1.0.18"
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  platform::WindowSpec main_window;
  std::string frontend_dist;  // "../dist"
  std::string dev_server_url;
  const AssetTable* assets = nullptr;
  const std::uint8_t* default_icon_rgba = nullptr;  // 16 x 16 RGBA
  int default_icon_size = 0;
  PackageInfo package;
  CapabilityGrant grant;
};

Result<AppContext> build_app_context(const AssetTable& assets);

// What the platform needs of the context to start the application.
platform::AppDescription describe_for_platform(const AppContext& context);

}  // namespace corvane::context
