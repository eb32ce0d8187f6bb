#include "desktop_gateway/route_provider_cache.h"

#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "models/credentials.h"
#include "platform/files.h"

namespace corvane::gateway {
namespace fs = std::filesystem;

namespace {

FileIdentity key_file_identity() {
  auto path = models::credential_key_path();
  return path ? file_identity(*path) : FileIdentity{};
}

}  // namespace

FileIdentity file_identity(const fs::path& path) {
  std::error_code ec;
  const platform::FileInfo info = platform::path_info(path, ec);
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
  // Taken before the read: a change during the read then differs at the next request.
  const FileIdentity route = file_identity(route_provider_path());
  const FileIdentity key = key_file_identity();
  std::lock_guard lock(cache.mutex);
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
