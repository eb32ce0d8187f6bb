// prepare_desktop_code: the Code component that the installed Claude Desktop expects, kept
// when its version folder is complete, else fetched, verified, decoded and published under
// the download lock (taken before the installation's own lock).
#include <cstdint>

#include "desktop/desktop_code_seam.h"
#include "desktop_code/code_files.h"
#include "desktop_code/code_install.h"
#include "desktop_code/code_manifest.h"
#include "desktop_code/code_payload.h"
#include "lib/common/download.h"
#include "lib/common/io_error.h"
#include "lib/common/json_depth.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;
using namespace desktop_code;

namespace {

enum class Reuse { Test, Download };

// Whether the three folders stand as plain folders (Test), or the download path must run.
Result<Reuse> reuse_folders(const fs::path& base, const std::string& version) {
  const fs::path root = component_root(base);
  for (const fs::path& folder : {base / "Claude-3p", root, root / utf8_path(version)}) {
    std::error_code ec;
    const platform::EntryKind kind = platform::entry_kind(folder, ec);
    if (ec) return fail(io_error_text(ec));
    if (kind == platform::EntryKind::missing) return Reuse::Download;
    if (kind != platform::EntryKind::folder) return fail("组件缓存目录不是普通文件夹，未修改。");
  }
  return Reuse::Test;
}

// The record a complete version folder claims, when its markers are sound.
std::optional<CodePayloadRecord> claimed_record(const fs::path& version_dir, const DesktopCodeManifest& manifest) {
  const auto verified = read_marker_text(version_dir, ".verified");
  if (!verified || trim(*verified) != manifest.checksum) return std::nullopt;
  const auto payload = read_marker_text(version_dir, ".payload");
  if (!payload) return std::nullopt;
  const auto doc = parse_json_guarded(*payload);
  if (!doc.is_object()) return std::nullopt;
  const auto size = doc.find("size");
  const auto sha = doc.find("sha256");
  if (size == doc.end() || !size->is_number_unsigned() || sha == doc.end() || !sha->is_string()) return std::nullopt;
  const auto bytes = size->get<std::uint64_t>();
  if (bytes < 1 || bytes > 1073741824 || !is_sha256_text(sha->get_ref<const std::string&>())) return std::nullopt;
  CodePayloadRecord record{manifest.version, "win32-x64", manifest.checksum, sha->get<std::string>(), bytes};
  if (!code_dir_is_valid(version_dir, record)) return std::nullopt;
  return record;
}

Result<DesktopCodeResult> prepare(const AppHandle& app, const ToolStatus& desktop) {
  if (!desktop.installed) return fail("请先安装 Claude Desktop。");
  auto manifest = read_desktop_code_manifest(utf8_path(desktop.path));
  if (!manifest) return fail(manifest.error());

  const fs::path local = utf8_path(platform::env("LOCALAPPDATA").value_or(""));
  if (!is_code_version(manifest->version) || !is_sha256_text(manifest->checksum) || !local.is_absolute()) {
    return fail("Desktop 组件版本、校验值或缓存路径无效。");
  }
  std::error_code ec;
  const fs::path base = platform::real_path(local, ec);
  if (ec) return fail(io_error_text(ec));
  const fs::path root = component_root(base);

  auto reuse = reuse_folders(base, manifest->version);
  if (!reuse) return fail(reuse.error());
  if (*reuse == Reuse::Test) {
    if (auto record = claimed_record(root / utf8_path(manifest->version), *manifest)) return install_code_component(*record, base);
  }

  if (auto closed = claude_desktop_running(); !closed) return fail(closed.error());
  if (auto s = ensure_plain_dir(base / "Claude-3p"); !s) return fail(s.error());
  if (auto s = ensure_plain_dir(root); !s) return fail(s.error());
  auto lock = CodeLockGuard::create(root / utf8_path(".corvane-download-" + manifest->version + ".lock"));
  if (!lock) return fail("组件正在下载或上次操作留下锁，请核对后重试：" + lock.error());

  auto package = resolve_code_payload(app, *manifest);
  if (!package) return fail(package.error());
  constexpr const char* kPackageMismatch = "Code 组件压缩包与 Desktop 内置的官方 SHA-256 不一致，原组件未替换。";
  const platform::EntryKind kind = platform::entry_kind(*package, ec);
  if (ec) return fail(io_error_text(ec));
  if (kind != platform::EntryKind::file) return fail(kPackageMismatch);
  const auto size = fs::file_size(*package, ec);
  if (ec) return fail(io_error_text(ec));
  if (size > settings().desktop.code_package_limit) return fail(kPackageMismatch);
  auto digest = sha256_file(*package);
  if (!digest) return fail(digest.error());
  if (*digest != manifest->checksum) return fail(kPackageMismatch);

  const fs::path source = root / utf8_path(".corvane-stage-source-" + work_suffix());
  if (!fs::create_directory(source, ec) || ec) {
    return fail(io_error_text(ec ? ec : std::make_error_code(std::errc::file_exists)));
  }
  auto result = fetch_code_payload(source, *manifest, *package, base);
  remove_stage_dir(root, source);
  return result;
}

}  // namespace

Result<nlohmann::ordered_json> prepare_desktop_code(const AppHandle& app, const ToolStatus& desktop) {
  auto result = prepare(app, desktop);
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace corvane
