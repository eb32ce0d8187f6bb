#include "tools/software_release.h"

#include <algorithm>
#include <vector>

#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/versions.h"

namespace corvane::tools {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

bool read_text(const json& obj, const char* key, bool required, std::string& out) {
  const auto it = obj.find(key);
  if (it == obj.end()) return !required;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hex_run(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), is_hex);
}

// Three non-empty runs of digits joined by dots.
bool version_segment(std::string_view s) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    const std::string_view run = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (run.empty() || !std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

std::vector<std::string_view> path_segments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto pos = path.find('/', start);
    out.push_back(path.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

bool is_object_storage_host(std::string_view host) {
  const auto& s = settings().tools;
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels.size() == 5 && !labels[0].empty() && !labels[2].empty() &&
         labels[1] == s.object_storage_service_label && labels[3] == s.object_storage_domain_first &&
         labels[4] == s.object_storage_domain_second;
}

}  // namespace

std::optional<SoftwareRelease> read_software_release(const json& value) {
  if (!value.is_object()) return std::nullopt;
  SoftwareRelease r;
  if (!read_text(value, "id", true, r.id) || !read_text(value, "version", true, r.version) ||
      !read_text(value, "downloadUrl", true, r.download_url) || !read_text(value, "sha256", true, r.sha256) ||
      !read_text(value, "notes", true, r.notes) || !read_text(value, "label", false, r.label) ||
      !read_text(value, "componentVersion", false, r.component_version) ||
      !read_text(value, "releaseKey", false, r.release_key) || !read_text(value, "platform", true, r.platform)) {
    return std::nullopt;
  }
  const auto enabled = value.find("enabled");
  if (enabled == value.end() || !enabled->is_boolean()) return std::nullopt;
  r.enabled = enabled->get<bool>();
  return r;
}

ordered_json to_json(const SoftwareRelease& r) {
  ordered_json out;
  out["id"] = r.id;
  out["version"] = r.version;
  out["downloadUrl"] = r.download_url;
  out["sha256"] = r.sha256;
  out["notes"] = r.notes;
  out["label"] = r.label;
  out["componentVersion"] = r.component_version;
  out["releaseKey"] = r.release_key;
  out["platform"] = r.platform;
  out["enabled"] = r.enabled;
  return out;
}

std::optional<std::string_view> release_package_suffix(std::string_view id) {
  if (id == "git") return ".7z.exe";
  if (id == "node") return ".zip";
  if (id == "vscode") return ".exe";
  if (id == "cc-switch") return ".msi";
  if (id == "corvane") return ".exe";
  if (id == "clash-verge") return ".exe";
  if (id == "claude-desktop") return ".msix";
  if (id == "claude-desktop-code") return ".exe.zst";
  return std::nullopt;
}

bool is_vendor_release_url(const WebUrl& url, std::string_view id) {
  if (url.host.value_or("") != settings().tools.vendor_download_host || url.query || url.path.find('%') != std::string::npos) {
    return false;
  }
  const auto seg = path_segments(url.path);
  if (id == "claude-desktop") {
    if (seg.size() != 5 || seg[0] != "releases" || seg[1] != "win32" || seg[2] != "x64" || !version_segment(seg[3])) {
      return false;
    }
    const std::string_view name = seg[4];
    return name.size() == 52 && name.starts_with("Claude-") && name.ends_with(".msix") && hex_run(name.substr(7, 40), 40);
  }
  if (id == "claude-desktop-code") {
    if (seg.size() == 4) {
      return seg[0] == "claude-code-releases" && version_segment(seg[1]) && seg[2] == "win32-x64" &&
             seg[3] == "claude.exe.zst";
    }
    if (seg.size() == 6) {
      return seg[0] == "claude-code-releases" && seg[1] == "rc" && hex_run(seg[2], 40) && version_segment(seg[3]) &&
             seg[4] == "win32-x64" && seg[5] == "claude.exe.zst";
    }
    return false;
  }
  return false;
}

Status validate_software_release(const SoftwareRelease& r) {
  const auto suffix = release_package_suffix(r.id);
  if (!suffix) return fail("不支持的软件标识");
  const auto url = parse_web_url(r.download_url);
  if (!url) return fail("软件包地址无效");
  const bool source_ok = url->scheme == "https" && url->username.empty() && url->password.empty() && !url->fragment &&
                         (!url->port || *url->port == 443) &&
                         (is_object_storage_host(url->host.value_or("")) || is_vendor_release_url(*url, r.id)) &&
                         ascii_lower(url->path).ends_with(*suffix);
  if (!source_ok) return fail("软件包必须使用受支持的 HTTPS 发布源及对应的安装包格式");
  if (!hex_run(r.sha256, 64)) return fail("软件包缺少有效的 SHA-256 校验值");
  if (!parse_version(r.version) || r.platform != "windows-x86_64" || !r.enabled) {
    return fail("软件版本、平台或发布状态无效");
  }
  return {};
}

std::string release_uniqueness_key(const SoftwareRelease& r) {
  return r.id == "claude-desktop" ? r.id + ":" + r.version : r.id;
}

}  // namespace corvane::tools
