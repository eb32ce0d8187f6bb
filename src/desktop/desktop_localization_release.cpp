#include "desktop/desktop_localization.h"

#include <array>
#include <utility>

#include "lib/common/path_utf8.h"
#include "lib/common/files.h"
#include "lib/common/json_depth.h"
#include "lib/common/text.h"
#include "platform/os.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// One localisation release per supported Claude Desktop version.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReleases{{
    {"1.46388.4.0", "9月"},
    {"2.31226.1.0", "10月"},
    {"4.23118.1.0", "11月"},
}};

bool is_release_label(std::string_view text) {
  for (const auto& [version, release] : kReleases) {
    if (release == text) return true;
  }
  return false;
}

}  // namespace

fs::path localization_dir() { return utf8_path(platform::env("LOCALAPPDATA").value_or("")) / "Corvane" / "claude-zh"; }

fs::path localization_status_path() { return localization_dir() / "status.json"; }

std::optional<nlohmann::json> read_localization_status() {
  auto text = read_file(localization_status_path());
  if (!text || !text.value() || !valid_utf8(**text)) return std::nullopt;
  auto value = parse_json_guarded(**text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Result<std::string> localization_release_for_version(std::string_view version) {
  std::string trimmed = trim(version);
  for (const auto& [known, release] : kReleases) {
    if (known == trimmed) return std::string(release);
  }
  return fail("当前 Claude Desktop " + trimmed +
              " 暂无匹配的汉化程序，请在 Corvane 中安装受支持的 9月、10月或 11月版本后重试。");
}

std::optional<std::string> localization_release_from_status(const nlohmann::json& status) {
  if (!status.is_object()) return std::nullopt;
  auto release = status.find("localizationRelease");
  if (release != status.end() && release->is_string()) {
    const auto& text = release->get_ref<const std::string&>();
    if (is_release_label(text)) return text;
    return std::nullopt;
  }
  auto version = status.find("claudeVersion");
  if (version != status.end() && version->is_string()) {
    auto found = localization_release_for_version(version->get_ref<const std::string&>());
    if (found) return found.value();
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const LocalizationStatus& status) {
  nlohmann::ordered_json out;
  out["claudeInstalled"] = status.claude_installed;
  out["localized"] = status.localized;
  out["needsReapply"] = status.needs_reapply;
  out["version"] = status.version;
  out["localizationRelease"] = status.localization_release;
  out["message"] = status.message;
  return out;
}

}  // namespace corvane
