#include "lib/app_identity.h"

#include "context/app_config.h"

namespace corvane {

std::string app_identifier(const AppHandle& app) { return app.context ? app.context->identifier : std::string(); }

bool is_test_build(const AppHandle& app) { return app_identifier(app) == kTestBuildIdentifier; }

Result<std::filesystem::path> app_resource_dir(const AppHandle& app) {
  if (app.desktop == nullptr) return fail("没有可用的桌面环境");
  return app.desktop->resource_dir();
}

}  // namespace corvane
