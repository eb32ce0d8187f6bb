#include "mcp/image_component.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "lib/common/zip_reader.h"
#include "mcp/claude_json.h"
#include "mcp/embedded_packages.h"
#include "mcp/path_text.h"
#include "mcp/staging.h"
#include "platform/files.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kMissingFile = "生图组件文件缺失，请重新安装组件";

bool is_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr std::string_view kComponentFolder = ".claude/corvane/mcp/corvane-image";
constexpr std::string_view kScript = "dist/index.js";

Result<fs::path> config_home(const fs::path& config) {
  const fs::path parent = config.parent_path();
  if (parent.empty() || config.filename().empty()) return fail("全局配置位置无效");
  return parent;
}

// The version folder of a manifest in the component folder: its version and digest.
fs::path version_folder_in(const fs::path& component, const Component& manifest) {
  return join_path(component, manifest.version + "-" + manifest.sha256.substr(0, 16));
}

// A manifest path of plain names only: not absolute, no root, no drive or other prefix, no
// ".." part and no "." as the first part (empty and later "." parts are skipped).
bool plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (part.find(':') != std::string_view::npos) return false;
    if (first && part == ".") return false;
    if (!part.empty()) first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<Component> parse_component(std::string_view text) {
  json value = parse_json_guarded(text);
  if (!value.is_object()) return std::nullopt;
  auto version = value.find("version");
  auto sha = value.find("sha256");
  auto files = value.find("files");
  if (version == value.end() || !version->is_string() || sha == value.end() || !sha->is_string() ||
      files == value.end() || !files->is_object()) {
    return std::nullopt;
  }
  Component out{version->get<std::string>(), sha->get<std::string>(), {}};
  for (const auto& [path, digest] : files->items()) {
    if (!digest.is_string()) return std::nullopt;
    out.files.emplace(path, digest.get<std::string>());
  }
  return out;
}

std::string_view image_package_bytes() {
  const auto& custom = settings().mcp.image_package;
  return custom ? std::string_view(*custom) : embedded_image_package();
}

const Component& image_component_manifest() {
  const auto& custom = settings().mcp.image_manifest;
  if (custom) {
    thread_local Component parsed;
    auto c = parse_component(*custom);
    if (!c) {
      std::fputs("bundled image component manifest\n", stderr);
      std::abort();
    }
    parsed = *c;
    return parsed;
  }
  static const Component built_in = [] {
    auto c = parse_component(embedded_image_manifest());
    if (!c) {
      std::fputs("bundled image component manifest\n", stderr);
      std::abort();
    }
    return *c;
  }();
  return built_in;
}

Result<fs::path> image_component_dir(const fs::path& config) {
  auto home = config_home(config);
  if (!home) return fail(home.error());
  return join_path(*home, kComponentFolder);
}

Result<fs::path> image_component_script(const fs::path& config) {
  auto dir = image_component_dir(config);
  if (!dir) return fail(dir.error());
  return join_path(version_folder_in(*dir, image_component_manifest()), kScript);
}

fs::path version_folder_of_script(const fs::path& script) { return script.parent_path().parent_path(); }

Status verify_image_component(const fs::path& folder, const Component& manifest) {
  for (const auto& [path, digest] : manifest.files) {
    std::string bytes;
    if (read_file_bounded(join_path(folder, path), static_cast<std::size_t>(-1), bytes) != ReadOutcome::Ok) {
      return fail(std::string(kMissingFile));
    }
    if (sha256_hex(bytes) != digest) return fail("生图组件校验失败，请检查组件文件");
  }
  return {};
}

Status verify_image_component(const fs::path& folder) { return verify_image_component(folder, image_component_manifest()); }

Status extract_image_component(std::string_view package, const Component& manifest, const fs::path& staging,
                               const fs::path& version_folder) {
  auto archive = ZipReader::open_memory(std::string(package));
  if (!archive) return fail("随附生图组件 ZIP 无效");
  if (archive->entry_count() != manifest.files.size()) return fail("生图组件文件数量不符");
  for (const auto& [path, digest] : manifest.files) {
    if (!plain_relative_path(path)) return fail("生图组件文件路径无效");
    const auto index = archive->find(path);
    if (!index) return fail("生图组件缺少必要文件");
    std::string content;
    bool over_limit = false;
    auto read = archive->read(*index, [&](std::string_view piece) -> Status {
      if (content.size() + piece.size() > kComponentFileLimit) {
        over_limit = true;
        return fail("limit");
      }
      content.append(piece);
      return {};
    });
    if (over_limit) return fail("生图组件文件校验失败");
    if (!read) return fail("生图组件解压失败");
    if (sha256_hex(content) != digest) return fail("生图组件文件校验失败");
    const fs::path destination = join_path(staging, path);
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail("无法创建生图组件子目录");
    if (auto written = write_new_file(destination, content); !written) return fail(written.error());
  }
  if (auto verified = verify_image_component(staging, manifest); !verified) return fail(verified.error());
  if (platform::rename_replacing(staging, version_folder)) return fail("无法完成生图组件安装");
  return {};
}

Result<fs::path> ensure_image_component(const fs::path& config, std::string_view package, const Component& manifest) {
  auto dir = image_component_dir(config);
  if (!dir) return fail(dir.error());
  const fs::path& component = *dir;
  const fs::path version_folder = version_folder_in(component, manifest);
  const fs::path script = join_path(version_folder, kScript);

  if (exists_no_follow(version_folder)) {
    if (verify_image_component(version_folder, manifest)) return script;
    // A damaged copy is moved aside as it stands and unpacked afresh.
    if (!move_damaged_aside(component, version_folder)) return fail("无法移开损坏的生图组件，请检查组件目录后重试");
  }
  if (!is_hex_digest(manifest.sha256) || sha256_hex(package) != manifest.sha256) return fail("随附生图组件校验失败");
  std::error_code ec;
  fs::create_directories(component, ec);
  if (ec || !fs::is_directory(component)) return fail("无法创建生图组件目录");
  const fs::path staging = join_path(component, ".stage-" + unique_suffix());
  if (platform::make_folder(staging, 0755)) return fail("无法创建生图组件临时目录");
  auto extracted = extract_image_component(package, manifest, staging, version_folder);
  remove_staging_folder(component, staging);
  if (!extracted) return fail(extracted.error());
  return script;
}

Result<fs::path> ensure_image_component(const fs::path& config) {
  return ensure_image_component(config, image_package_bytes(), image_component_manifest());
}

}  // namespace corvane::mcp
