#pragma once
// Who the running program is: the test build is told apart from the normal one by the
// identifier of its built-in context, and the resource folder is the desktop's to report.
#include <filesystem>
#include <string>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kTestBuildIdentifier = "com.corvane.desktop.test";

// The identifier of the application context ("" when the handle carries none).
std::string app_identifier(const AppHandle& app);

// True only when the identifier is exactly the test build's.
bool is_test_build(const AppHandle& app);

// The program's resource folder as the desktop reports it, or the desktop's error text.
Result<std::filesystem::path> app_resource_dir(const AppHandle& app);

}  // namespace corvane
