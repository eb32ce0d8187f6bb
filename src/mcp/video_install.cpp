#include "mcp/video_install.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "lib/common/files.h"
#include "lib/common/path_utf8.h"
#include "lib/common/path_text_check.h"
#include "lib/common/text.h"
#include "lib/common/zip_reader.h"
#include "mcp/claude_json.h"
#include "mcp/path_text.h"
#include "mcp/staging.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::mcp {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRootFileLimit = 1024 * 1024;

// The named parts of a path below its root: empty and "." parts are left out.
std::vector<fs::path> named_parts(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

Status write_whole_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("write");
  return {};
}

bool make_folder(const fs::path& path) { return !platform::make_folder(path, 0755); }

// The chosen folder, or the nearest folder above it that exists, and every folder above that
// up to the profile (or the root) may be changed only by this account, an administrator or
// the system: another account could otherwise swap a verified version folder.
bool writable_by_others(const fs::path& folder) {
  fs::path existing = folder;
  while (!exists_no_follow(existing) && existing.has_relative_path()) existing = existing.parent_path();
  return platform::planted_program_risk(existing, platform::known_folder(platform::KnownFolder::Profile)).has_value();
}

// The root and the folders made for it are this account's alone (0700); an existing folder
// keeps its mode.
bool make_root(const fs::path& root) {
  if (create_private_folders(root)) return false;
  std::error_code ec;
  return fs::is_directory(root, ec);
}

// A version folder that does not verify is moved aside so that a fresh copy can take its place.
Status set_damaged_aside(const fs::path& root, const fs::path& folder, const Release& release) {
  if (verify_component_files(folder, release)) return {};
  if (!move_damaged_aside(root, folder)) return fail("无法移开损坏的 MCP 组件，请检查组件目录后重试");
  return {};
}

}  // namespace

bool same_root(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty() || a.root_name() != b.root_name() || a.has_root_directory() != b.has_root_directory()) {
    return false;
  }
  return named_parts(a) == named_parts(b);
}

Result<fs::path> video_root_file_path() {
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return fail("无法确定组件位置配置目录");
  return join_path(*roaming, "Corvane/mcp-video-root.txt");
}

Result<fs::path> video_install_dir() {
  auto root_file = video_root_file_path();
  if (!root_file) return fail(root_file.error());
  auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!local) return fail("无法确定本地应用目录");
  std::string text;
  switch (read_file_bounded(*root_file, kRootFileLimit + 1, text)) {
    case ReadOutcome::Missing:
      return join_path(*local, "Corvane/mcp/corvane-video");
    case ReadOutcome::Failed: return fail("无法读取视频组件安装位置");
    case ReadOutcome::Ok: break;
  }
  if (text.size() > kRootFileLimit || !valid_utf8(text)) return fail("无法读取视频组件安装位置");
  return validate_install_directory(text);
}

Result<fs::path> validate_install_directory(std::string_view text) {
  const std::string candidate = trim(text);
  // Absolute as the system counts it (a drive and its root on Windows), below the root.
  const fs::path folder = utf8_path(candidate).make_preferred();
  const auto parts = named_parts(folder);
  bool ok = !candidate.empty() && folder.is_absolute() && !parts.empty() && is_clean_folder_text(text);
  for (const auto& part : parts) {
    if (part == "..") ok = false;
  }
  if (!ok) return fail(std::string(kFolderRuleText));
  if (writable_by_others(folder)) return fail(std::string(kFolderOpenToOthersText));
  return folder;
}

Status save_video_install_root(const fs::path& root_file, const fs::path& root) {
  const fs::path parent = root_file.parent_path();
  if (parent.empty() || root_file.filename().empty()) return fail("组件位置配置路径无效");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec || !fs::is_directory(parent)) return fail("无法创建组件位置配置目录");
  const fs::path temporary = join_path(parent, "mcp-video-root-" + unique_suffix() + ".tmp");
  if (auto written = write_new_file(temporary, path_text(root)); !written) return fail(written.error());
  const bool renamed = !platform::rename_replacing(temporary, root_file);
  fs::remove(temporary, ec);
  if (!renamed) return fail("无法保存组件安装位置，原位置保持不变");
  return {};
}

Status install_package_zip(const fs::path& root, const Release& release, std::string_view archive) {
  if (auto valid = validate_video_release(release); !valid) return fail(valid.error());
  if (archive.size() > kVideoArchiveLimit || sha256_hex(archive) != ascii_lower(release.sha256)) {
    return fail("MCP 安装包 SHA-256 校验失败，未安装");
  }
  if (!make_root(root)) return fail("无法创建 MCP 安装目录");
  const fs::path folder = version_folder(root, release);
  if (exists_no_follow(folder)) {
    if (auto aside = set_damaged_aside(root, folder, release); !aside) return fail(aside.error());
    if (exists_no_follow(folder)) return write_installed_release(root, release);
  }
  const fs::path staging = join_path(root, ".staging-" + unique_suffix());
  if (!make_folder(staging)) return fail("无法创建安装临时目录");
  auto extracted = extract_package_zip(archive, release, staging, folder);
  remove_staging_folder(root, staging);
  if (!extracted) return fail(extracted.error());
  return write_installed_release(root, release);
}

Status extract_package_zip(std::string_view archive, const Release& release, const fs::path& staging,
                           const fs::path& target_folder) {
  auto zip = ZipReader::open_memory(std::string(archive));
  if (!zip) return fail("MCP 安装包无法读取");
  if (zip->entry_count() != release.files.size()) return fail("安装包包含非预期文件");
  std::set<std::string> seen;
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < zip->entry_count(); ++i) {
    const ZipEntry& entry = zip->entries()[i];
    const auto listed = release.files.find(entry.name);
    const bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    if (listed == release.files.end() || !seen.insert(entry.name).second || folder || entry.is_link()) {
      return fail("安装包包含不安全文件");
    }
    declared += entry.size;
    if (declared > kVideoUnpackedLimit) return fail("MCP 安装包解压大小超限");
    const fs::path target = join_path(staging, entry.name);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("无法创建组件目录");
    auto data = zip->read_all(i, kVideoUnpackedLimit + 1, "组件解压失败");
    if (!data) return fail("组件解压失败");
    if (sha256_hex(*data) != ascii_lower(listed->second)) return fail("MCP 文件校验失败");
    if (!write_whole_file(target, *data)) return fail("组件文件写入失败");
  }
  if (!rename_no_replace(staging, target_folder)) return fail("无法完成 MCP 安装");
  return {};
}

Status relocate_video_component(const fs::path& current_root, const fs::path& new_root, const Release& release) {
  if (auto valid = validate_video_release(release); !valid) return fail(valid.error());
  const fs::path source = version_folder(current_root, release);
  if (auto verified = verify_component_files(source, release); !verified) return fail(verified.error());
  if (!make_root(new_root)) return fail("无法创建所选安装目录，请检查权限");
  const fs::path target = version_folder(new_root, release);
  if (exists_no_follow(target)) {
    if (auto aside = set_damaged_aside(new_root, target, release); !aside) return fail(aside.error());
    if (exists_no_follow(target)) return write_installed_release(new_root, release);
  }
  const fs::path staging = join_path(new_root, ".staging-" + unique_suffix());
  if (!make_folder(staging)) return fail("无法创建组件临时目录");
  auto copied = copy_component_files(release, staging, source, target);
  remove_staging_folder(new_root, staging);
  if (!copied) return fail(copied.error());
  return write_installed_release(new_root, release);
}

Status copy_component_files(const Release& release, const fs::path& staging, const fs::path& source,
                            const fs::path& target) {
  for (const auto& [path, digest] : release.files) {
    const fs::path to = join_path(staging, path);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return fail("无法创建组件子目录");
    fs::copy_file(join_path(source, path), to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("组件复制失败，原组件保持不变");
  }
  if (auto verified = verify_component_files(staging, release); !verified) return fail(verified.error());
  if (!rename_no_replace(staging, target)) return fail("无法完成组件复制");
  return {};
}

}  // namespace corvane::mcp
