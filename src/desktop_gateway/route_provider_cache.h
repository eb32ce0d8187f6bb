#pragma once
// The route provider as the gateway uses it: parsed and revealed once, and read again as soon
// as the route-provider file or the credential key file is not the same file any more.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_gateway/gateway_routes.h"
#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane::gateway {

// What tells one version of a file from another without reading it. A missing file has its
// own identity, so that its appearance is noticed as well.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};
FileIdentity file_identity(const std::filesystem::path& path);

struct RouteProvider {
  Provider provider;
  std::string token;     // the local token callers must present
  ForwardTarget target;  // what its messages calls share
};

// The paths of the two files, built again only when the variables they come from change
// (LOCALAPPDATA for the route provider, APPDATA for the key).
struct WatchedPaths {
  bool built = false;
  std::optional<std::string> local_app_data;
  std::optional<std::string> app_data;
  std::filesystem::path route;
  std::optional<std::filesystem::path> key;  // none without a usable APPDATA
};

struct RouteProviderCache {
  std::mutex mutex;
  WatchedPaths paths;
  FileIdentity route_file;
  FileIdentity key_file;
  std::shared_ptr<const RouteProvider> value;  // null until a read succeeded
};

// The cached provider while both files are unchanged; else the files are read again (a
// failed read is not kept, so the next request tries again).
Result<std::shared_ptr<const RouteProvider>> current_route_provider(RouteProviderCache& cache);

}  // namespace corvane::gateway
