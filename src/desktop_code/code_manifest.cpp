#include "desktop_code/code_manifest.h"

#include <nlohmann/json.hpp>

#include "desktop_code/asar_archive.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"

namespace corvane::desktop_code {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t kScriptLimit = 0x2000000;  // 32 MiB each
constexpr std::uint64_t kScriptsLimit = 0x8000000;  // 128 MiB together
constexpr const char* kInvalidManifest = "Desktop 内置的 Code 发行清单无效，未预装组件。";

bool is_script_name(std::string_view name) { return name.starts_with("index") && name.ends_with(".js"); }

const json* string_at(const json& value, std::initializer_list<std::string_view> keys) {
  const json& at = asar_member(value, keys);
  return at.is_string() ? &at : nullptr;
}

// One literal's manifest (the caller has seen the release base in it): none when it is not the
// official one, an error when it is broken.
Result<std::optional<DesktopCodeManifest>> literal_manifest(std::string_view literal, const std::string& base) {
  // Every opener before one "')" shares its end, so a guard that reads each literal to that
  // end reads the script once per opener. The acceptor builds nothing and stops at the first
  // fault, which for all but one of those literals lies at their next opener; only a literal
  // that reads as JSON to its end is guarded and built.
  if (!json::accept(literal)) return std::optional<DesktopCodeManifest>();
  const json doc = parse_json_guarded(literal);
  if (doc.is_discarded()) return std::optional<DesktopCodeManifest>();
  const json* base_url = string_at(doc, {"baseUrl"});
  if (base_url == nullptr || (*base_url != base && *base_url != base + "/")) return std::optional<DesktopCodeManifest>();

  const json* version = string_at(doc, {"version"});
  const json* checksum = string_at(doc, {"manifest", "platforms", "win32-x64", "checksum"});
  const json* inner_version = string_at(doc, {"manifest", "version"});
  const json* binary = string_at(doc, {"manifest", "platforms", "win32-x64", "binary"});
  if (version == nullptr || !is_code_version(version->get_ref<const std::string&>()) || checksum == nullptr ||
      !is_sha256_text(checksum->get_ref<const std::string&>()) || inner_version == nullptr ||
      *inner_version != *version || binary == nullptr || *binary != "claude.exe.zst") {
    return fail(kInvalidManifest);
  }
  return std::optional<DesktopCodeManifest>(
      DesktopCodeManifest{version->get<std::string>(), ascii_lower(checksum->get_ref<const std::string&>())});
}

std::optional<fs::path> locate_app_asar(const fs::path& install_location) {
  for (const fs::path& candidate : {install_location / "app" / "resources" / "app.asar", install_location / "resources" / "app.asar"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string code_release_base() {
  const auto& configured = settings().desktop.code_release_base;
  std::string base = configured.empty() ? "https://" + settings().tools.vendor_download_host + "/claude-code-releases"
                                        : configured;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

bool is_code_version(std::string_view text) {
  int groups = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0) return false;
      ++groups;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 10) return false;
    } else {
      return false;
    }
  }
  return digits > 0 && groups == 2;
}

bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

Result<std::optional<DesktopCodeManifest>> extract_code_manifest(std::string_view script) {
  static constexpr std::string_view kOpen = "JSON.parse('";
  const std::string base = code_release_base();
  std::optional<DesktopCodeManifest> held;
  // One forward pass: the openers come in ascending order, so the first "')" and the first
  // release base at or after a literal's start are searched again only once the scan has
  // passed them (a literal runs to the first "')" after its opener).
  std::size_t close = 0;  // the first "')" at or after the current start
  std::size_t named = 0;  // the first base at or after the current start; npos: none is left
  bool looked = false;
  for (std::size_t at = script.find(kOpen); at != std::string_view::npos; at = script.find(kOpen, at + 1)) {
    const std::size_t start = at + kOpen.size();
    if (!looked || close < start) {
      close = script.find("')", start);
      if (close == std::string_view::npos) break;  // no later literal is closed either
    }
    if (!looked || (named != std::string_view::npos && named < start)) named = script.find(base, start);
    looked = true;
    if (named == std::string_view::npos || named + base.size() > close) continue;  // not the official one
    const std::string_view literal = script.substr(start, close - start);
    const std::size_t first = literal.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || literal[first] != '{') continue;  // no object, no manifest
    auto found = literal_manifest(literal, base);
    if (!found) return fail(found.error());
    if (!*found) continue;
    if (!held) {
      held = **found;
    } else if (*held != **found) {
      return fail("Desktop 包含多个不同的 Code 版本清单，未猜测安装版本。");
    }
  }
  return held;
}

Result<DesktopCodeManifest> read_desktop_code_manifest(const fs::path& install_location) {
  const auto path = locate_app_asar(install_location);
  if (!path) return fail("找不到 Claude Desktop 的 app.asar，无法匹配 Code 版本。");
  auto archive = read_asar_header(*path, kAppAsarJsonLimit);
  if (!archive) return fail(archive.error());
  const json& scripts = asar_member(archive->header, {"files", ".vite", "files", "build", "files"});
  if (!scripts.is_object()) return fail("此 Desktop 包结构暂不支持读取 Code 版本，未预装组件。");

  // nlohmann::json keeps object members in ascending byte order of their names.
  std::uint64_t total = 0;
  std::optional<DesktopCodeManifest> held;
  for (const auto& [name, entry] : scripts.items()) {
    if (!is_script_name(name)) continue;
    const json& unpacked = asar_member(entry, {"unpacked"});
    if (unpacked.is_boolean() && unpacked.get<bool>()) continue;
    const auto offset = asar_entry_offset(entry);
    const auto size = asar_entry_size(entry);
    if (!offset || !size) continue;
    if (total > UINT64_MAX - *size) return fail("Desktop ASAR 大小溢出");
    total += *size;
    if (*offset > UINT64_MAX - archive->data_start) return fail("Desktop ASAR 偏移溢出");
    const std::uint64_t position = *offset + archive->data_start;
    if (position > UINT64_MAX - *size) return fail("Desktop ASAR 大小溢出");
    const std::uint64_t end = position + *size;
    if (end > archive->length || *size > kScriptLimit || total > kScriptsLimit) {
      return fail("Desktop ASAR 内容范围无效，未预装组件。");
    }
    auto bytes = read_asar_bytes(*archive, position, *size);
    if (!bytes) return fail(bytes.error());
    if (!valid_utf8(*bytes)) return fail("Desktop 程序文件不是有效文本");
    auto found = extract_code_manifest(*bytes);
    if (!found) return fail(found.error());
    if (!*found) continue;
    if (held && *held != **found) return fail("Desktop 的 Code 版本清单不一致，未预装组件。");
    held = **found;
  }
  if (!held) return fail("没有识别到 Desktop 要求的 Code 版本，未预装组件。");
  return *held;
}

}  // namespace corvane::desktop_code
