#include "desktop_gateway/route_provider_cache.h"

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "models/credentials.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::gateway {
namespace fs = std::filesystem;

namespace {

// The files' paths for the variables as they are now; under the cache's lock.
const WatchedPaths& watched_paths(WatchedPaths& p, std::optional<std::string> local_app_data,
                                  std::optional<std::string> app_data) {
  if (!p.built || p.local_app_data != local_app_data || p.app_data != app_data) {
    p.built = true;
    p.local_app_data = std::move(local_app_data);
    p.app_data = std::move(app_data);
    p.route = route_provider_path();
    auto key = models::credential_key_path();
    p.key = key ? std::optional<fs::path>(std::move(*key)) : std::nullopt;
  }
  return p;
}

}  // namespace

FileIdentity file_identity(const fs::path& path) {
  std::error_code ec;
  const platform::FileInfo info = platform::path_identity(path, ec);
  if (ec) return {};
  FileIdentity id;
  id.exists = true;
  id.device = info.device;
  id.inode = info.file_id;
  id.size = info.size;
  id.modified_ns = info.modified_ns;
  id.changed_ns = info.changed_ns;
  return id;
}

Result<std::shared_ptr<const RouteProvider>> current_route_provider(RouteProviderCache& cache) {
  std::optional<std::string> local_app_data = platform::env("LOCALAPPDATA");
  std::optional<std::string> app_data = platform::env("APPDATA");
  std::lock_guard lock(cache.mutex);
  const WatchedPaths& paths = watched_paths(cache.paths, std::move(local_app_data), std::move(app_data));
  // Taken before the read: a change during the read then differs at the next request.
  const FileIdentity route = file_identity(paths.route);
  const FileIdentity key = paths.key ? file_identity(*paths.key) : FileIdentity{};
  if (cache.value && route.exists && cache.route_file == route && cache.key_file == key) return cache.value;
  cache.value.reset();
  auto provider = read_route_provider();
  if (!provider) return fail(provider.error());
  auto fresh = std::make_shared<RouteProvider>();
  fresh->token = local_gateway_token(*provider);
  fresh->provider = std::move(*provider);
  fresh->target = forward_target(fresh->provider);
  cache.route_file = route;
  cache.key_file = key;
  cache.value = fresh;
  return std::shared_ptr<const RouteProvider>(std::move(fresh));
}

}  // namespace corvane::gateway
