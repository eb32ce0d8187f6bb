#include "desktop_code/code_install.h"

#include <chrono>
#include <mutex>

#include "lib/common/path_utf8.h"
#include "desktop_code/code_manifest.h"
#include "desktop_code/code_files.h"
#include "lib/common/download.h"
#include "lib/common/io_error.h"
#include "lib/common/json_depth.h"
#include "lib/common/powershell.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::desktop_code {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMarkerLimit = 4096;

constexpr const char* kRunningScript =
    "<# claude-desktop-running #>\n"
    "$ErrorActionPreference='Stop'; $app=Get-Process -Name 'Claude' -ErrorAction SilentlyContinue | Where-Object { "
    "$_.Path -and ($_.Path -match '\\\\WindowsApps\\\\Claude_[^\\\\]+\\\\app\\\\claude\\.exe$' -or $_.Path -match "
    "'\\\\AnthropicClaude\\\\app-[^\\\\]+\\\\claude\\.exe$') }; if($app){'running'}else{'closed'}";

std::mutex fault_mutex;
std::function<std::optional<std::error_code>(CodeRename)> rename_fault;

std::error_code rename_step(CodeRename step, const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(fault_mutex);
    if (rename_fault) {
      if (auto injected = rename_fault(step)) return *injected;
    }
  }
  // The system's own error (std::filesystem's rename on Windows turns most into EIO).
  return platform::rename_no_replace(from, to);
}


Result<DesktopCodeResult> install_component(const CodePayloadRecord& record, const std::optional<fs::path>& source,
                                            const fs::path& local_app_data) {
  if (record.platform != "win32-x64" || !is_code_version(record.version) || !is_sha256_text(record.checksum) ||
      !is_sha256_text(record.exe_sha256)) {
    return fail("预置 Code 组件清单无效。");
  }
  if (!local_app_data.is_absolute()) return fail("LOCALAPPDATA 目录无效，未写入组件。");
  std::error_code ec;
  const fs::path base = platform::real_path(local_app_data, ec);
  if (ec) return fail(io_error_text(ec));
  if (auto s = ensure_plain_dir(base / "Claude-3p"); !s) return fail(s.error());
  const fs::path root = component_root(base);
  if (auto s = ensure_plain_dir(root); !s) return fail(s.error());
  const fs::path version_dir = root / utf8_path(record.version);
  if (fs::exists(version_dir, ec)) {
    if (auto s = ensure_plain_dir(version_dir); !s) return fail(s.error());
  }

  auto lock = CodeLockGuard::create(root / utf8_path(".corvane-code-" + record.version + ".lock"));
  if (!lock) return fail("组件正在准备或上次操作留下锁，请核对后重试：" + lock.error());

  if (code_dir_is_valid(version_dir, record)) return code_ready_result(record.version, version_dir, true, std::nullopt);
  if (source) {
    if (auto closed = claude_desktop_running(); !closed) return fail(closed.error());
  }

  constexpr const char* kNoOfflineCopy = "安装包内缺少 Code 离线资源，请安装完整的 Corvane";
  if (!source) return fail(kNoOfflineCopy);
  const fs::path source_dir = platform::real_path(*source, ec);
  if (ec) return fail(kNoOfflineCopy);
  const fs::path candidate = platform::real_path(*source / utf8_path(record.version) / "claude.exe", ec);
  if (ec || !path_inside(candidate, source_dir) || !file_matches_digest(candidate, record.exe_size, record.exe_sha256)) {
    return fail("预置 Code 程序缺失或 SHA-256 校验失败，原组件未替换。");
  }

  const std::string suffix = work_suffix();
  const fs::path stage = root / utf8_path(kStagePrefix + suffix);
  if (!fs::create_directory(stage, ec) || ec) {
    return fail(ec ? io_error_text(ec) : io_error_text(std::make_error_code(std::errc::file_exists)));
  }
  auto published = publish_code_component(stage, candidate, record, version_dir, root, suffix);
  remove_stage_dir(root, stage);
  return published;
}

}  // namespace

nlohmann::ordered_json to_json(const DesktopCodeResult& r) {
  nlohmann::ordered_json out;
  out["ok"] = r.ok;
  out["version"] = r.version;
  out["path"] = r.path;
  out["reused"] = r.reused;
  out["backup"] = r.backup ? nlohmann::ordered_json(*r.backup) : nlohmann::ordered_json(nullptr);
  out["message"] = r.message;
  return out;
}

Result<CodeLockGuard> CodeLockGuard::create(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {platform::OpenMode::create_new, true, 0600}, ec);
  if (ec) return fail(io_error_text(ec));
  return CodeLockGuard(path, std::move(file));
}

CodeLockGuard::CodeLockGuard(CodeLockGuard&& other) noexcept
    : path_(std::move(other.path_)), file_(std::move(other.file_)) {
  other.path_.clear();
}

CodeLockGuard::~CodeLockGuard() {
  file_.close();
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

std::string work_suffix() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(platform::process_id()) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

fs::path component_root(const fs::path& base) { return base / "Claude-3p" / "claude-code"; }

bool file_matches_digest(const fs::path& path, std::uint64_t size, const std::string& sha256) {
  std::error_code ec;
  if (platform::entry_kind(path, ec) != platform::EntryKind::file || ec) return false;
  const auto length = fs::file_size(path, ec);
  if (ec || length != size) return false;
  auto digest = sha256_file(path);
  return digest && *digest == ascii_lower(sha256);
}

Status ensure_plain_dir(const fs::path& path) {
  std::error_code ec;
  const platform::EntryKind kind = platform::entry_kind(path, ec);
  if (ec) return fail(io_error_text(ec));
  if (kind == platform::EntryKind::folder) return {};
  if (kind != platform::EntryKind::missing) return fail("组件目录不是普通文件夹，未修改：" + path_utf8(path));
  if (!fs::create_directory(path, ec) && ec) return fail(io_error_text(ec));
  return {};
}

std::optional<std::string> read_marker_text(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / utf8_path(name);
  std::error_code ec;
  if (platform::entry_kind(path, ec) != platform::EntryKind::file || ec) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMarkerLimit) return std::nullopt;
  auto text = read_small_file(path, kMarkerLimit);
  if (!text || !valid_utf8(*text)) return std::nullopt;
  return text;
}

void remove_stage_dir(const fs::path& root, const fs::path& folder) {
  if (folder.parent_path() != root || !path_utf8(folder.filename()).starts_with(kStagePrefix)) return;
  std::error_code ec;
  if (platform::entry_kind(folder, ec) != platform::EntryKind::folder || ec) return;
  const fs::path real = platform::real_path(folder, ec);
  if (ec) return;
  const fs::path real_root = platform::real_path(root, ec);
  if (ec || real == real_root || !path_inside(real, real_root)) return;
  (void)platform::remove_tree(real);
}

bool code_dir_is_valid(const fs::path& version_dir, const CodePayloadRecord& record) {
  if (!file_matches_digest(version_dir / "claude.exe", record.exe_size, record.exe_sha256)) return false;
  const auto verified = read_marker_text(version_dir, ".verified");
  if (!verified || trim(*verified) != record.checksum) return false;
  const auto payload = read_marker_text(version_dir, ".payload");
  if (!payload) return false;
  const auto doc = parse_json_guarded(*payload);
  if (!doc.is_object()) return false;
  const auto sha = doc.find("sha256");
  const auto size = doc.find("size");
  return sha != doc.end() && sha->is_string() && *sha == record.exe_sha256 && size != doc.end() &&
         size->is_number_unsigned() && size->get<std::uint64_t>() == record.exe_size;
}

Status claude_desktop_running() {
  auto out = run_powershell_encoded(kRunningScript, std::chrono::seconds(settings().desktop.code_running_check_seconds));
  if (!out) return fail(out.error());
  if (trim(*out) != "closed") return fail("请从系统托盘完全退出 Claude Desktop 后，点击“修复安装”继续准备对话组件。");
  return {};
}

DesktopCodeResult code_ready_result(const std::string& version, const fs::path& version_dir, bool reused,
                                    const std::optional<fs::path>& backup) {
  DesktopCodeResult r;
  r.version = version;
  r.path = path_utf8(version_dir / "claude.exe");
  r.reused = reused;
  if (backup) r.backup = backup->string();
  return r;
}

Result<DesktopCodeResult> publish_code_component(const fs::path& stage, const fs::path& candidate,
                                                 const CodePayloadRecord& record, const fs::path& version_dir,
                                                 const fs::path& root, const std::string& suffix) {
  if (auto copied = copy_file_synced(candidate, stage / "claude.exe"); !copied) return fail(copied.error());
  if (!file_matches_digest(stage / "claude.exe", record.exe_size, record.exe_sha256)) {
    return fail("Code 副本校验失败，原组件未替换。");
  }
  nlohmann::ordered_json payload;
  payload["sha256"] = record.exe_sha256;
  payload["size"] = record.exe_size;
  if (auto s = write_new_file(stage / ".payload", payload.dump()); !s) return fail(s.error());
  if (auto s = write_new_file(stage / ".verified", record.checksum); !s) return fail(s.error());

  std::error_code ec;
  std::optional<fs::path> backup;
  if (fs::exists(version_dir, ec)) {
    if (auto s = ensure_plain_dir(version_dir); !s) return fail(s.error());
    const fs::path real = platform::real_path(version_dir, ec);
    if (ec) return fail(io_error_text(ec));
    if (real == root || !path_inside(real, root)) return fail("原组件目录超出允许范围，未替换。");
    const fs::path b = root / utf8_path(".corvane-backup-" + record.version + "-" + suffix);
    if (auto moved = rename_step(CodeRename::VersionToBackup, version_dir, b)) {
      return fail("请完全退出 Claude Desktop 后再准备组件；未替换原目录：" + io_error_text(moved));
    }
    backup = b;
  }

  const std::error_code e = rename_step(CodeRename::StageToVersion, stage, version_dir);
  if (!e) return code_ready_result(record.version, version_dir, false, backup);
  const std::string failed = "发布 Code 组件失败：" + io_error_text(e);
  if (!backup || platform::entry_kind(version_dir) != platform::EntryKind::missing) return fail(failed);
  if (auto r = rename_step(CodeRename::BackupToVersion, *backup, version_dir)) {
    return fail("部署失败：" + io_error_text(e) + "；恢复原目录失败：" + io_error_text(r) + "；备份位于 " +
                backup->string());
  }
  return fail(failed);
}

Result<DesktopCodeResult> install_code_component(const CodePayloadRecord& record, const fs::path& local_app_data) {
  return install_component(record, std::nullopt, local_app_data);
}

Result<DesktopCodeResult> install_downloaded_code_component(const CodePayloadRecord& record, const fs::path& source,
                                                            const fs::path& local_app_data) {
  return install_component(record, source, local_app_data);
}

void set_code_rename_fault(std::function<std::optional<std::error_code>(CodeRename)> fault) {
  std::lock_guard lock(fault_mutex);
  rename_fault = std::move(fault);
}

}  // namespace corvane::desktop_code
