#pragma once
// The steps of the localisation status, apart from Claude Desktop's own detection.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/desktop_localization.h"
#include "lib/common/operation_result.h"

namespace corvane {

// The ASAR JSON header limit of ion-dist.asar.
inline constexpr std::uint64_t kIonDistJsonLimit = 16 * 1024 * 1024;

// Whether the install folder holds the Chinese resources (front end and main process) under
// app/resources or resources.
bool has_chinese_resources(std::string_view install_folder);

// The status of a detected Claude Desktop with the status file's value (none: absent).
LocalizationStatus localization_status_for(const ToolStatus& desktop, const std::optional<nlohmann::json>& status);

}  // namespace corvane
