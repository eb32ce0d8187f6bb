#include <system_error>

#include "companions/cc_switch.h"
#include "companions/companion_install.h"
#include "companions/companion_scripts.h"
#include "lib/common/path_utf8.h"
#include "lib/common/elevated_copy.h"
#include "lib/common/io_error.h"
#include "lib/common/path_text_check.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/os.h"
#include "platform/tool_folder.h"
#include "tools/release_lookup.h"
#include "tools/tool_catalogue.h"

namespace corvane::companions {
namespace fs = std::filesystem;

namespace {

// The candidates in their order; a base that is not stored, unset, empty or not absolute
// gives none.
std::vector<fs::path> clash_verge_candidates() {
  std::vector<fs::path> out;
  auto add = [&out](const std::optional<std::string>& base, std::string_view relative) {
    if (auto p = tools::join_candidate(base, relative)) out.push_back(*p);
  };
  std::optional<std::string> root;
  if (auto stored = load_install_root()) root = path_utf8(*stored);
  add(root, "Clash Verge/Clash Verge.exe");
  add(root, "Clash Verge/clash-verge.exe");
  const auto local = platform::env("LOCALAPPDATA");
  add(local, "Programs/Clash Verge/Clash Verge.exe");
  add(local, "Programs/Clash Verge/clash-verge.exe");
  add(local, "Programs/Clash Verge Rev/Clash Verge.exe");
  const auto program_files = platform::env("ProgramFiles");
  add(program_files, "Clash Verge/Clash Verge.exe");
  add(program_files, "Clash Verge/clash-verge.exe");
  add(program_files, "Clash Verge Rev/Clash Verge.exe");
  return out;
}

}  // namespace

std::optional<fs::path> clash_verge_kept_uninstaller() {
  const auto machine = machine_data_folder();
  if (!machine) return std::nullopt;
  return *machine / "Corvane" / "Clash Verge" / "Uninstall.exe";
}

Result<std::string> clash_verge_setup_script(const VerifiedFile& setup, const fs::path& target) {
  const auto kept = clash_verge_kept_uninstaller();
  if (!kept) return fail(kNoProgramDataText);
  auto q_target = ps_quote(target);
  if (!q_target) return fail(q_target.error());
  auto q_kept = ps_quote(*kept);
  if (!q_kept) return fail(q_kept.error());
  // After a setup that ended well, its uninstaller is copied at once into a fresh folder of the
  // administrators (whatever stood under that name removed without entering it): the one the
  // uninstall runs later, never the one in the install root, which the user's processes may
  // change at any time.
  return elevated_verified_script(
      "corvane-clash-verge-setup", setup,
      "$target=" + *q_target + "; $arguments=@('/S','/D='+$target); & $corvaneVerified @arguments; "
      "if($null -eq $LASTEXITCODE){ $corvaneCode=0 } else { $corvaneCode=$LASTEXITCODE }; if($corvaneCode -eq 0){ "
      "$kept=" + *q_kept + "; $keptFolder=Split-Path -Parent $kept; if(Test-Path -LiteralPath $keptFolder){ "
      "$old=Get-Item -LiteralPath $keptFolder -Force; if(($old.Attributes -band [IO.FileAttributes]::ReparsePoint) -or "
      "-not $old.PSIsContainer){ $old.Delete() } else { [IO.Directory]::Delete($keptFolder, $true) } }; "
      "New-Item -ItemType Directory -Path $keptFolder -ErrorAction Stop | Out-Null; "
      "Set-Acl -LiteralPath $keptFolder -AclObject $corvaneAcl; $uninstaller=Join-Path $target 'Uninstall.exe'; "
      "if(Test-Path -LiteralPath $uninstaller -PathType Leaf){ Copy-Item -LiteralPath $uninstaller -Destination $kept "
      "-ErrorAction Stop } }");
}

Result<std::string> clash_verge_kept_uninstall_script(const fs::path& install_folder) {
  const auto kept = clash_verge_kept_uninstaller();
  if (!kept) return fail(kNoProgramDataText);
  auto q_base = ps_quote(kept->parent_path().parent_path());
  if (!q_base) return fail(q_base.error());
  auto q_kept = ps_quote(*kept);
  if (!q_kept) return fail(q_kept.error());
  auto q_folder = ps_quote(install_folder);
  if (!q_folder) return fail(q_folder.error());
  // The kept copy runs only while it and its folder belong to the administrators or the system
  // (so no account but theirs placed it), in place ("_?=" keeps an NSIS uninstaller from
  // copying itself to the user's temporary folder and running from there); exit 4: none kept.
  return tagged_script(
      "corvane-clash-verge-uninstall",
      "$ErrorActionPreference='Stop'; $corvaneBase=" + *q_base + "; " + admin_folder_text() + "$kept=" + *q_kept +
          "; $folder=" + *q_folder +
          "; $trusted=@('S-1-5-32-544','S-1-5-18'); foreach($entry in @($kept, (Split-Path -Parent $kept))){ "
          "$item=Get-Item -LiteralPath $entry -Force -ErrorAction SilentlyContinue; if($null -eq $item -or "
          "($item.Attributes -band [IO.FileAttributes]::ReparsePoint)){ exit 4 }; "
          "$owner=(Get-Acl -LiteralPath $entry).GetOwner([Security.Principal.SecurityIdentifier]).Value; "
          "if($trusted -notcontains $owner){ exit 4 } }; "
          "$process=Start-Process -FilePath $kept -ArgumentList ('/S _?=' + $folder) -Wait -PassThru; "
          "$code=$process.ExitCode; if($code -eq 0){ [IO.Directory]::Delete((Split-Path -Parent $kept), $true) }; "
          "exit $code");
}

std::optional<std::string> clash_verge_install_failure(std::uint32_t code) {
  if (code == 0) return std::nullopt;
  if (code == 1223) return "已取消管理员授权，Clash Verge 尚未安装。请重试并在 Windows 弹窗中选择“是”。";
  return "Clash Verge 安装失败（系统代码 " + signed_code(code) + "）。";
}

std::string clash_verge_uninstall_failure_text(std::uint32_t code) {
  return "Clash Verge 卸载失败（系统代码 " + signed_code(code) + "）。";
}

ToolStatus detect_clash_verge_installation() {
  const auto& s = settings().companions;
  for (const auto& candidate : clash_verge_candidates()) {
    // The path as shown: in the system's own separators.
    if (is_plain_file(candidate)) {
      return ToolStatus{"clash-verge", true, file_product_version(candidate), path_utf8(candidate.lexically_normal())};
    }
  }
  const ToolStatus none{"clash-verge", false, s.clash_verge_version, ""};
  const RunResult run =
      run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command",
                                                  std::string(clash_verge_uninstall_query_ps1())},
                               s.uninstall_query_limit);
  if (!run || run->exit_code != 0) return none;
  const std::string answer = output_text(run.value()).out;
  const auto bar = answer.find('|');
  if (bar == std::string::npos) return none;
  const std::string version = trim(std::string_view(answer).substr(0, bar));
  const std::string path = trim(std::string_view(answer).substr(bar + 1));
  if (path.empty() || !is_clean_path_text(path)) return none;
  const fs::path program = utf8_path(path);
  if (!program.is_absolute() || !is_plain_file(program)) return none;
  return ToolStatus{"clash-verge", true, version.empty() ? s.clash_verge_version : version,
                    path_utf8(program.lexically_normal())};
}

Result<OperationResult> install_clash_verge_package(const std::optional<std::string>& wanted) {
  auto found = tools::find_software_release("clash-verge", wanted);
  if (!found) return fail(found.error());
  const std::optional<tools::SoftwareRelease>& release = *found;
  if (release) {
    if (auto current = tools::up_to_date_result(*release, detect_clash_verge_installation())) return *current;
  }

  const auto root = load_install_root();
  if (!root || root->empty()) return operation_failure("请先选择工具安装路径");
  std::error_code root_ec;
  if (fs::exists(*root, root_ec)) {
    if (auto safe = check_tool_root(*root); !safe) return operation_failure(safe.error());
  }

  auto setup = release ? tools::download_release_package(*release) : clash_verge_package();
  if (!setup) return operation_failure(setup.error());

  const fs::path target = *root / "Clash Verge";
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail("创建 Clash Verge 安装目录失败：" + io_error_text(ec));

  // The setup runs with administrator rights from a checked copy the user's processes cannot change.
  const VerifiedFile verified{*setup, release ? release->sha256 : settings().companions.clash_verge_sha256};
  auto script = clash_verge_setup_script(verified, target);
  if (!script) return fail("启动 Clash Verge 安装程序失败：" + script.error());
  auto exit = run_elevated_script(*script, settings().companions.installer_limit, "Clash Verge");
  if (!exit) return fail(exit.error());
  if (auto failure = clash_verge_install_failure(*exit)) return operation_failure(*failure);

  const ToolStatus last = detect_until_installed(detect_clash_verge_installation);
  if (!last.installed || trim(last.path).empty()) {
    return operation_failure("Clash Verge 安装程序已结束，但没有找到程序文件。请重新选择可写入的安装路径后重试。");
  }
  OperationResult done = operation_success("Clash Verge 安装成功。");
  done.detected = last;
  done.file = path_utf8(*setup);
  return tools::verify_release_installed(std::move(done), release);
}

Result<OperationResult> uninstall_clash_verge_package() {
  const ToolStatus status = detect_clash_verge_installation();
  if (!status.installed) return operation_success("Clash Verge 当前未安装。");

  // In the system's own separators: the uninstaller's path is handed to PowerShell as text.
  fs::path folder = utf8_path(status.path).parent_path().lexically_normal();
  if (folder.empty()) folder = ".";
  bool in_program_files = false;
  for (const auto& system : platform::program_files_folders())
    in_program_files = in_program_files || tools::lies_within(folder, system, platform::is_windows());
  constexpr const char* kNoUninstaller = "没有找到 Clash Verge 卸载程序，请在 Windows“已安装的应用”中卸载。";
  Result<std::uint32_t> exit = 0u;
  if (in_program_files) {
    // Under Program Files only the administrators may change it: it runs where it lies, unless
    // another account could have planted it.
    auto uninstaller = first_existing_path(folder, {"Uninstall.exe", "uninstall.exe", "unins000.exe"});
    if (uninstaller && !tools::runnable_candidate(*uninstaller)) uninstaller.reset();
    if (!uninstaller) return operation_failure(kNoUninstaller);
    exit = run_elevated(*uninstaller, {"/S"}, settings().companions.installer_limit, "Clash Verge 卸载");
  } else {
    // Anywhere else (the install root) the user's processes could change the uninstaller next to
    // the program: only the copy kept for the administrators at install time runs elevated.
    const auto kept = clash_verge_kept_uninstaller();
    if (!kept || !is_plain_file(*kept)) return operation_failure(kNoUninstaller);
    auto script = clash_verge_kept_uninstall_script(folder);
    if (!script) return fail("启动 Clash Verge 卸载程序失败：" + script.error());
    exit = run_elevated_script(*script, settings().companions.installer_limit, "Clash Verge 卸载");
  }
  if (!exit) return fail(exit.error());
  if (*exit == 4 && !in_program_files) return operation_failure(kNoUninstaller);
  if (*exit != 0) return operation_failure(clash_verge_uninstall_failure_text(*exit));

  const ToolStatus after = detect_clash_verge_installation();
  if (after.installed) return operation_failure("Clash Verge 卸载后仍能检测到，请退出程序后重试。");
  OperationResult done = operation_success("Clash Verge 已卸载。用户配置已保留。");
  done.detected = after;
  return done;
}

}  // namespace corvane::companions
