#include "desktop/localization_detection.h"

#include <filesystem>
#include <string>

#include "desktop/desktop_detection.h"
#include "desktop/localization_run.h"
#include "desktop_code/asar_archive.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "platform/files.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
  return platform::entry_kind(path) == platform::EntryKind::file;
}

// A packed, non-empty i18n/zh-CN.json whose bytes lie inside the archive.
bool asar_holds_zh_cn(const fs::path& archive_path) {
  auto archive = desktop_code::read_asar_header(archive_path, kIonDistJsonLimit);
  if (!archive) return false;
  const auto& entry = desktop_code::asar_member(archive->header, {"files", "i18n", "files", "zh-CN.json"});
  if (!entry.is_object()) return false;
  if (auto unpacked = entry.find("unpacked"); unpacked != entry.end() && *unpacked == true) return false;
  if (entry.contains("link")) return false;
  auto offset = desktop_code::asar_entry_offset(entry);
  auto size = desktop_code::asar_entry_size(entry);
  if (!offset || !size || *size == 0) return false;
  const std::uint64_t start = archive->data_start;
  if (*offset > UINT64_MAX - start) return false;
  const std::uint64_t begin = *offset + start;
  if (*size > UINT64_MAX - begin) return false;
  return begin + *size <= archive->length;
}

bool front_end_resources(const fs::path& resources) {
  return regular_file(resources / "ion-dist" / "i18n" / "zh-CN.json") || asar_holds_zh_cn(resources / "ion-dist.asar");
}

}  // namespace

bool has_chinese_resources(std::string_view install_folder) {
  if (trim(install_folder).empty()) return false;
  const fs::path root = utf8_path(install_folder);
  for (const fs::path& resources : {root / "app" / "resources", root / "resources"}) {
    if (front_end_resources(resources) && regular_file(resources / "zh-CN.json")) return true;
  }
  return false;
}

LocalizationStatus localization_status_for(const ToolStatus& desktop, const std::optional<nlohmann::json>& status) {
  LocalizationStatus out;
  if (!desktop.installed) {
    out.message = "请先安装 Claude Desktop";
    return out;
  }
  std::string recorded_version;
  std::optional<std::string> recorded_release;
  if (status) {
    if (auto v = status->find("claudeVersion"); status->is_object() && v != status->end() && v->is_string()) {
      recorded_version = v->get<std::string>();
    }
    recorded_release = localization_release_from_status(*status);
  }
  auto expected = localization_release_for_version(desktop.version);
  const bool localized = expected && recorded_release && *recorded_release == expected.value() &&
                         recorded_version == desktop.version && has_chinese_resources(desktop.path);

  out.claude_installed = true;
  out.version = desktop.version;
  if (!expected) {
    out.needs_reapply = status.has_value();
    out.message = "当前 Claude Desktop " + desktop.version + " 暂无匹配的汉化程序";
    return out;
  }
  out.localization_release = expected.value();
  if (localized) {
    out.localized = true;
    out.message = "简体中文已启用（" + expected.value() + "汉化）";
  } else if (status) {
    out.needs_reapply = true;
    out.message = "Claude 版本已切换，需要使用匹配版本重新汉化";
  } else {
    out.message = "可一键切换为简体中文（自动使用" + expected.value() + "汉化程序）";
  }
  return out;
}

LocalizationStatus detect_desktop_localization() {
  throw_when_told();
  return localization_status_for(detect_claude_desktop_package(), read_localization_status());
}

}  // namespace corvane
