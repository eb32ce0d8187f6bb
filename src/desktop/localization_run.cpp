// The localisation run: switch Claude Desktop to Chinese ("install") or back to English
// (any other action) with the release's script, started elevated from a checked working copy.
#include "desktop/localization_run.h"

#include "lib/common/path_utf8.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "desktop/desktop_detection.h"
#include "desktop/desktop_localization.h"
#include "lib/app_identity.h"
#include "lib/common/download.h"
#include "lib/common/elevated_copy.h"
#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/tree_walk.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/windows_security.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_busy{false};
std::atomic<bool> g_work_throws{false};
std::mutex g_hook_mutex;
std::function<void(const std::filesystem::path&)> g_copy_hook;

constexpr const char* kConfirmText =
    "11月版汉化需要备份并改写 Claude 的 ASAR 资源和程序完整性标记，会使原程序签名失效；必要时申请该安装目录的写入权限。"
    "Corvane 不修改 Cowork 服务的签名校验，汉化后 Cowork 可能不可用。可通过恢复英文或重装官方包回退。是否继续？";

// Lines end at LF; one CR before it goes; a last line without LF counts; none after a final LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string relative_name(const fs::path& path, const fs::path& root) {
  std::string name = path_utf8(path.lexically_relative(root));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool script_in(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "scripts" / "install_windows.ps1", ec);
}

std::string env_value(const char* name) { return platform::env(name).value_or(""); }

// What ends every failed copy or check: the area removed, so nothing copied (from wherever a
// link pointed meanwhile) is left behind.
constexpr const char* kRemoveAreaText =
    "if(Test-Path -LiteralPath $corvaneArea){ [IO.Directory]::Delete($corvaneArea, $true) }; ";

// The elevated process checks the copy before anything of it runs: the digest of its files
// (the log left out) must be the one computed here, and no entry may be a link. Only a copy
// that passed gets the administrators' list with the users' read access (for its log).
std::string copy_check_text(const std::string& quoted_copy, const std::string& digest) {
  return "$corvaneCopy=" + quoted_copy +
         "; $corvaneLinks=@(Get-ChildItem -LiteralPath $corvaneCopy -Recurse -Force | Where-Object { $_.Attributes "
         "-band [IO.FileAttributes]::ReparsePoint }); $corvaneLines=[string[]]@(Get-ChildItem -LiteralPath "
         "$corvaneCopy -Recurse -Force -File | ForEach-Object { $corvaneName=$_.FullName.Substring($corvaneCopy.Length "
         "+ 1).Replace('\\','/'); if($corvaneName -ne 'install-windows.log'){ $corvaneName + \"`t\" + (Get-FileHash "
         "-Algorithm SHA256 -LiteralPath $_.FullName).Hash.ToLowerInvariant() + \"`n\" } }); "
         "[Array]::Sort($corvaneLines, [StringComparer]::Ordinal); "
         "$corvaneSha=[Security.Cryptography.SHA256]::Create(); $corvaneDigest=-join "
         "($corvaneSha.ComputeHash([Text.Encoding]::UTF8.GetBytes(-join $corvaneLines)) | ForEach-Object { "
         "$_.ToString('x2') }); if($corvaneLinks.Count -gt 0 -or $corvaneDigest -ne '" +
         digest +
         "'){ " + kRemoveAreaText + "exit 3 }; Set-Acl -LiteralPath $corvaneArea -AclObject $corvaneAcl; ";
}

// The area's list until its copy passed the check: the administrators and the system only.
std::string closed_area_sddl() {
  platform::WindowsDescriptor closed = platform::admin_only_folder_descriptor();
  std::erase_if(closed.dacl, [](const platform::WindowsAce& ace) { return ace.sid == "S-1-5-32-545"; });
  return platform::descriptor_sddl(closed);
}

// The elevated process first copies the working copy into a folder that only the
// administrators and the system may change (made, or taken back, with a protected access
// list; a link in its place is removed first), so nothing the user's own processes do can
// change what runs after the check. The user's copy lies in a folder the user can change while
// the consent prompt waits: the copy walks it entry by entry and refuses any link or junction
// (Copy-Item would follow them, reading as an administrator whatever they point at), into an
// area nobody else may read yet. Any failure removes the area and ends the run before the script.
std::string admin_copy_text(const std::string& quoted_source, const std::string& quoted_base,
                            const std::string& quoted_area, const std::string& quoted_copy) {
  return "$ErrorActionPreference='Stop'; $corvaneSource=" + quoted_source + "; $corvaneBase=" + quoted_base +
         "; $corvaneArea=" + quoted_area + "; $corvaneCopy=" + quoted_copy +
         "; function Copy-CorvaneTree([string]$From, [string]$To) { $corvaneEntry=Get-Item -LiteralPath $From -Force; "
         "if($corvaneEntry.Attributes -band [IO.FileAttributes]::ReparsePoint){ throw ('汉化资源含有链接：' + $From) }; "
         "if($corvaneEntry.PSIsContainer){ New-Item -ItemType Directory -Path $To | Out-Null; foreach($corvaneChild in "
         "@(Get-ChildItem -LiteralPath $From -Force)){ Copy-CorvaneTree $corvaneChild.FullName (Join-Path $To "
         "$corvaneChild.Name) } } else { [IO.File]::Copy($From, $To) } }; try { " +
         admin_folder_text() + kRemoveAreaText +
         "New-Item -ItemType Directory -Path $corvaneArea | Out-Null; "
         "$corvaneClosed=New-Object Security.AccessControl.DirectorySecurity; $corvaneClosed.SetSecurityDescriptorSddlForm('" +
         closed_area_sddl() +
         "'); Set-Acl -LiteralPath $corvaneArea -AclObject $corvaneClosed; "
         "Copy-CorvaneTree $corvaneSource $corvaneCopy; "
         "$corvaneOldLog=Join-Path $corvaneCopy 'install-windows.log'; if(Test-Path -LiteralPath $corvaneOldLog){ "
         "Remove-Item -LiteralPath $corvaneOldLog -Force } } catch { " + kRemoveAreaText + "exit 3 }; ";
}

}  // namespace

// ---- busy guard ----

LocalizationBusyGuard::LocalizationBusyGuard() : owns_(true), exceptions_(std::uncaught_exceptions()) {}

LocalizationBusyGuard::LocalizationBusyGuard(LocalizationBusyGuard&& other) noexcept
    : owns_(other.owns_), exceptions_(other.exceptions_) {
  other.owns_ = false;
}

LocalizationBusyGuard::~LocalizationBusyGuard() {
  // Unwinding from an exception keeps the lock: the run's state is unknown.
  if (owns_ && std::uncaught_exceptions() <= exceptions_) g_busy.store(false);
}

Result<LocalizationBusyGuard> localization_busy_guard() {
  bool expected = false;
  if (!g_busy.compare_exchange_strong(expected, true)) return fail(kLocalizationBusyText);
  return LocalizationBusyGuard();
}

void clear_localization_busy_guard() { g_busy.store(false); }

void set_localization_work_throws(bool throws) { g_work_throws.store(throws); }

void set_localization_copy_hook(std::function<void(const fs::path&)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_copy_hook = std::move(hook);
}

void throw_when_told() {
  if (g_work_throws.load()) throw std::runtime_error("localisation work failed on purpose");
}

// ---- texts ----

std::string localization_patch_arguments(std::string_view release) {
  return release == "11月" ? "-SkipCoworkPatch -AllowTakeOwnership" : "-PatchMode safe";
}

std::string localization_step_text(std::string_view log) {
  struct Rule {
    std::vector<std::string_view> patterns;
    const char* text;
  };
  static const std::vector<Rule> rules = {
      {{"[1/7]"}, "检查语言资源"},
      {{"扫描", "scanning frontend", "scanned "}, "扫描界面文本"},
      {{"合并前端", "词库合并", "覆盖进 i18n/"}, "合并语言词库"},
      {{"主进程", "resources/i18n/"}, "处理主程序菜单"},
      {{"重新打包", "ion-dist.asar 已更新"}, "重新打包界面资源"},
      {{"完整性", "header hash", "integrity"}, "校验程序完整性"},
      {{"[7/7]"}, "保存语言设置"},
      {{"重启 Claude"}, "启动 Claude Desktop"},
      {{"[3/7]"}, "备份并准备文件"},
      {{"[4/7]"}, "写入中文资源"},
      {{"[5/7]"}, "注册中文语言"},
  };
  std::string stage = "汉化处理中";
  for (std::string_view line : split_lines(log)) {
    for (const auto& rule : rules) {
      bool hit = std::any_of(rule.patterns.begin(), rule.patterns.end(),
                             [&](std::string_view p) { return line.find(p) != std::string_view::npos; });
      if (hit) {
        stage = rule.text;
        break;
      }
    }
  }
  return stage;
}

std::string read_log_tail(const fs::path& path) {
  constexpr std::streamoff kTail = 32768;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  if (size < 0) return "";
  const std::streamoff from = size > kTail ? size - kTail : 0;
  in.seekg(from);
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  if (!bytes.empty() && !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return "";
  return utf8_lossy(bytes);
}

std::string localization_progress_text(std::string_view stage, std::chrono::seconds elapsed,
                                       std::chrono::seconds note_from) {
  const long long total = std::max<long long>(0, elapsed.count());
  const long long seconds = total % 60;
  std::string text = std::string(stage) + " · " + std::to_string(total / 60) + "分" + (seconds < 10 ? "0" : "") +
                     std::to_string(seconds) + "秒";
  if (elapsed >= note_from) text += "（耗时较长，请保留日志；勿重复执行）";
  return text;
}

std::string log_tail_lines(std::string_view text, std::size_t count) {
  auto lines = split_lines(text);
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += ' ';
    joined += lines[i];
  }
  return trim(joined);
}

OperationResult localization_failure(std::int32_t exit_code, std::string_view log) {
  if (exit_code == 1223) return operation_failure("已取消管理员授权。请再次点击，并在 Windows 弹窗中选择“是”。");
  std::string tail = log_tail_lines(log, 8);
  if (!tail.empty()) return operation_failure("Claude Desktop 汉化失败：" + tail);
  // 3: the administrators' copy could not be made or did not pass its check, and was removed.
  if (exit_code == 3) return operation_failure(kLocalizationCopyFailedText);
  return operation_failure("Claude Desktop 汉化失败（系统代码 " + std::to_string(exit_code) + "）。");
}

// ---- working copy ----

namespace {

// A new file of the working copy, as any new file is made (the umask's bits here, on Windows
// the access list its folder passes on).
Status write_copy(const fs::path& to, std::string_view bytes) {
  std::error_code ec;
  platform::File out = platform::open_file(to, {platform::OpenMode::truncate, true, 0666}, ec);
  if (ec) return fail(io_error_text(ec));
  if (auto put = platform::write_all(out, bytes)) return fail(io_error_text(put));
  if (auto closed = out.close()) return fail(io_error_text(closed));
  return {};
}

}  // namespace

Result<CopyDigests> copy_localization_resources(const fs::path& source, const fs::path& target) {
  if (auto removed = platform::remove_tree(target)) return fail("清理旧汉化资源失败：" + io_error_text(removed));
  if (auto made = platform::make_directories(target)) return fail("创建汉化资源目录失败：" + io_error_text(made));

  std::error_code ec;
  CopyDigests digests;
  const std::vector<TreeEntry> walk = list_tree(source, ec);
  if (ec) return fail("读取汉化资源失败：" + io_error_text(ec));
  for (const auto& [entry, kind] : walk) {
    const fs::path to = target / entry.lexically_relative(source);
    // A link or junction is copied by no one: what it leads to is not the program's resource.
    if (kind != platform::EntryKind::folder && kind != platform::EntryKind::file) {
      return fail("复制汉化资源失败：" + relative_name(entry, source) + " 不是普通文件");
    }
    if (kind == platform::EntryKind::folder) {
      if (auto made = platform::make_directories(to)) return fail("创建汉化资源目录失败：" + io_error_text(made));
      continue;
    }
    if (auto made = platform::make_directories(to.parent_path())) {
      return fail("创建汉化资源目录失败：" + io_error_text(made));
    }
    auto bytes = read_file(entry);
    if (!bytes) return fail("复制汉化资源失败：" + bytes.error());
    if (!bytes.value()) return fail("复制汉化资源失败：" + io_error_text(ENOENT));
    if (auto written = write_copy(to, **bytes); !written) return fail("复制汉化资源失败：" + written.error());
    digests[relative_name(entry, source)] = platform::sha256_hex(**bytes);
  }
  return digests;
}

std::optional<std::string> changed_copy_path(const fs::path& target, const CopyDigests& digests) {
  std::error_code ec;
  std::size_t seen = 0;
  const std::vector<TreeEntry> walk = list_tree(target, ec);
  if (ec) return std::string(".");
  for (const auto& [path, kind] : walk) {
    const std::string name = relative_name(path, target);
    if (kind == platform::EntryKind::folder && !digests.contains(name)) continue;
    auto known = digests.find(name);
    if (kind != platform::EntryKind::file || known == digests.end()) return name;
    auto digest = sha256_file(path);
    if (!digest || *digest != known->second) return name;
    ++seen;
  }
  if (seen != digests.size()) {
    for (const auto& [name, digest] : digests) {
      if (platform::entry_kind(target / utf8_path(name)) != platform::EntryKind::file) return name;
    }
  }
  return std::nullopt;
}

std::string copy_digest(const CopyDigests& digests) {
  // The map is ordered by bytes, and every name ends before its TAB, so the lines come sorted.
  std::vector<std::string> lines;
  for (const auto& [name, digest] : digests) lines.push_back(name + "\t" + digest + "\n");
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) all += line;
  return platform::sha256_hex(all);
}

std::optional<fs::path> localization_run_copy(std::string_view release) {
  auto machine = machine_data_folder();
  if (!machine) return std::nullopt;
  return *machine / "Corvane" / "localization" / utf8_path(release);
}

Result<std::string> localization_command_text(const fs::path& working_copy, const fs::path& run_copy,
                                              const CopyDigests& digests, std::string_view release,
                                              std::string_view action) {
  auto source = ps_quote(working_copy);
  if (!source) return fail(source.error());
  auto base = ps_quote(run_copy.parent_path().parent_path());
  if (!base) return fail(base.error());
  auto area = ps_quote(run_copy.parent_path());
  if (!area) return fail(area.error());
  auto copy = ps_quote(run_copy);
  if (!copy) return fail(copy.error());
  auto script = ps_quote(run_copy / "scripts" / "install_windows.ps1");
  if (!script) return fail(script.error());
  auto quoted_action = ps_quote(action);
  if (!quoted_action) return fail(quoted_action.error());
  auto profile = ps_quote(std::string_view(env_value("USERPROFILE")));
  if (!profile) return fail(profile.error());
  auto appdata = ps_quote(std::string_view(env_value("APPDATA")));
  if (!appdata) return fail(appdata.error());
  auto local = ps_quote(std::string_view(env_value("LOCALAPPDATA")));
  if (!local) return fail(local.error());
  return admin_copy_text(*source, *base, *area, *copy) + copy_check_text(*copy, copy_digest(digests)) +
         "$ErrorActionPreference='Stop'; $env:CLAUDE_ZH_SKIP_UPDATE_CHECK='1'; & " + *script + " " +
         localization_patch_arguments(release) + " -Action " + *quoted_action +
         " -Language zh-CN -OriginalUserProfile " + *profile + " -OriginalAppData " + *appdata +
         " -OriginalLocalAppData " + *local + "; if($null -eq $LASTEXITCODE){exit 0}else{exit $LASTEXITCODE}";
}

std::string localization_status_text(std::string_view claude_version, std::string_view release,
                                     std::int64_t installed_at) {
  nlohmann::json status = {
      {"claudeVersion", std::string(claude_version)},
      {"installedAt", std::max<std::int64_t>(0, installed_at)},
      {"language", "zh-CN"},
      {"localizationRelease", std::string(release)},
      {"mode", release == "11月" ? "asar" : "safe"},
  };
  return status.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<fs::path> localization_source_dir(const fs::path& resource_dir, std::string_view release) {
  const fs::path relative = fs::path("resources") / "claude-zh" / utf8_path(release);
  if (script_in(resource_dir / relative)) return resource_dir / relative;
#ifdef CORVANE_LOCALIZATION_DEV_ROOT
  fs::path root = settings().desktop.localization.dev_root;
  if (root.empty()) root = CORVANE_LOCALIZATION_DEV_ROOT;
  if (script_in(root / relative)) return root / relative;
#endif
  return std::nullopt;
}

// ---- the run ----

Result<OperationResult> run_desktop_localization(const AppHandle& app, const std::string& action) {
  auto guard = localization_busy_guard();
  if (!guard) return fail(guard.error());
  throw_when_told();
  if (auto free = check_desktop_task_mutex(); !free) return fail(free.error());

  const ToolStatus desktop = detect_claude_desktop_package();
  if (!desktop.installed) return operation_failure("请先安装 Claude Desktop，再使用一键汉化。");
  const auto status = read_localization_status();
  std::optional<std::string> release;
  if (action == "uninstall" && status) release = localization_release_from_status(*status);
  if (!release) {
    auto for_version = localization_release_for_version(desktop.version);
    if (!for_version) return operation_failure(for_version.error());
    release = for_version.value();
  }
  if (action == "install" && *release == "11月") {
    const bool ok = app.desktop != nullptr && app.desktop->confirm_warning(kLocalizationConfirmTitle, kConfirmText);
    if (!ok) return operation_failure("已取消11月版汉化，未修改 Claude 文件。");
  }

  auto resources = app_resource_dir(app);
  if (!resources) return fail("读取程序资源目录失败：" + resources.error());
  auto source = localization_source_dir(*resources, *release);
  if (!source) return fail("安装包内缺少 Claude Desktop " + *release + "汉化资源。");

  const fs::path working = localization_dir() / "bundled" / utf8_path(*release);
  auto digests = copy_localization_resources(*source, working);
  if (!digests) return fail(digests.error());
  // The script runs from a copy in the machine's data folder that only administrators may
  // change, made and checked by the elevated process itself; its log is written there.
  const auto run_copy = localization_run_copy(*release);
  if (!run_copy) return fail("无法定位 ProgramData 目录，未启动管理员汉化");
  auto text = localization_command_text(working, *run_copy, *digests, *release, action);
  if (!text) return fail(text.error());
  {
    std::lock_guard lock(g_hook_mutex);
    if (g_copy_hook) g_copy_hook(working);
  }
  // The copy lies in the user's own folder: anything changed there since it was written
  // would run with administrator rights.
  if (auto changed = changed_copy_path(working, *digests)) {
    return fail("汉化资源校验失败，未启动管理员汉化：" + *changed);
  }

  const fs::path log_path = *run_copy / utf8_path(kLocalizationLogName);
  auto code = run_elevated_localization(app, path_utf8(powershell_exe()), encode_powershell_command(*text), log_path);
  if (!code) return fail(code.error());

  if (*code == 0 && action == "install") {
    std::error_code ec;
    fs::create_directories(localization_dir(), ec);
    if (ec) return fail("保存汉化状态失败：" + io_error_text(ec));
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string record = localization_status_text(desktop.version, *release, now.count());
    if (auto saved = replace_file(localization_status_path(), record); !saved) {
      return fail("保存汉化状态失败：" + saved.error());
    }
    return operation_success("Claude Desktop 已使用" + *release + "汉化程序完成汉化，并已自动重新启动。");
  }
  if (*code == 0) {
    std::error_code ignored;
    fs::remove(localization_status_path(), ignored);
    return operation_success("已恢复 Claude Desktop 英文界面。");
  }
  auto log = read_file(log_path);
  const std::string log_text = log && log.value() && valid_utf8(**log) ? **log : std::string();
  return localization_failure(*code, log_text);
}

}  // namespace corvane
