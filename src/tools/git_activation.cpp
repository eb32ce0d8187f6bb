#include "tools/git_activation.h"

#include <chrono>
#include <cstdint>
#include <system_error>

#include "lib/app_handle.h"
#include "lib/common/download.h"
#include "lib/common/elevation_functions.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/proxy_script.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::tools {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kBackupNote = "；旧Git已保留在 ";

std::mutex& git_install_mutex() {
  static std::mutex m;
  return m;
}

bool is_root(const fs::path& p) { return !p.has_relative_path(); }

std::int64_t system_code(const json& answer) {
  auto it = answer.find("systemCode");
  if (it == answer.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;  // missing, fractional or past the signed 64-bit range
}

}  // namespace

std::string git_folder_suffix() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(platform::process_id()) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

Result<GitInstallGuard> begin_git_install() {
  std::unique_lock<std::mutex> lock(git_install_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return fail("已有Git安装正在进行，请等待完成");
  return GitInstallGuard{std::move(lock)};
}

Status validate_git_install_dir(const fs::path& target) {
  const std::string name = path_utf8(target.filename());
  if (!target.is_absolute() || name != "Git" || !valid_utf8(path_utf8(target)))
    return fail("Git安装路径无效，请重新选择安装目录");
  const fs::path parent = target.parent_path();
  if (parent.empty() || parent == target) return fail("Git安装父目录无效");
  if (is_root(parent)) return fail("请选择磁盘下的独立安装目录，不要直接安装到磁盘根目录");
  for (fs::path p = target;; p = p.parent_path()) {
    std::error_code ec;
    // A path below a file is as absent as a path that does not exist; the file itself is
    // refused when the walk reaches it.
    const platform::EntryKind kind = platform::entry_kind(p, ec);
    if (ec) return fail("无法检查Git安装目录：" + io_error_text(ec));
    if (kind != platform::EntryKind::missing) {
      if (kind == platform::EntryKind::link) return fail("Git安装路径包含目录联接或链接，请选择普通目录");
      if (kind != platform::EntryKind::folder) return fail("Git安装路径存在同名文件，请更换安装目录");
    }
    if (is_root(p)) break;
  }
  return {};
}

std::string strip_verbatim_prefix(const fs::path& path) {
  std::string text = utf8_lossy(path_utf8(path));
  while (text.starts_with("\\\\?\\")) text.erase(0, 4);
  return text;
}

const std::string& git_activation_library() {
  static const std::string library = std::string(git_activation_header_script()) + "\n" +
                                     std::string(elevation_functions_script()) + "\n" +
                                     std::string(git_activation_worker_script()) + "\n" +
                                     "function Invoke-ProxyRequest { param($Request) return Invoke-GitActivation $Request.payload }\n";
  return library;
}

GitVerdict judge_git_answer(const json& answer) {
  GitVerdict v;
  auto text_of = [&](const char* key) -> const std::string* {
    auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  auto flag = [&](const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>();
  };
  if (!answer.is_object()) return {false, false, "Git安装目录校验未完成"};
  if (flag("ok")) {
    v.ok = true;
    const std::string* backup = text_of("backup");
    if (backup != nullptr && !backup->empty()) v.text = kBackupNote + *backup;
    return v;
  }
  v.retryable = flag("retryable");
  const std::int64_t code = system_code(answer);
  auto rollback = answer.find("rollbackOk");
  const bool rollback_failed = rollback != answer.end() && rollback->is_boolean() && !rollback->get<bool>();
  if (rollback_failed) {
    v.text = "Git目录切换失败，回滚尚未完成；请保留备份，不要删除目录";
  } else if (code == 5 || code == 32 || code == 33) {
    v.text = "Git目录仍被占用或Windows拒绝写入；请关闭使用Git的终端/编辑器后重试，或更换安装位置";
  } else if (const std::string* message = text_of("message")) {
    v.text = *message;
  } else {
    v.text = "Git安装目录校验未完成";
  }
  if (code != 0) v.text += "（系统代码 " + std::to_string(code) + "）";
  if (const std::string* backup = text_of("backup")) v.text += "；旧目录保留在：" + *backup;
  if (const std::string* staging = text_of("staging")) v.text += "；新文件保留在：" + *staging;
  return v;
}

Result<std::string> activate_git_install(const AppHandle& handle, const fs::path& staging, const fs::path& target) {
  const fs::path parent = target.parent_path();
  if (parent.empty() || parent == target) return fail("Git安装父目录无效");
  if (staging.parent_path() != parent || !parent.is_absolute() || target.filename() != "Git")
    return fail("Git安装路径不在受控目录内");

  const fs::path backup = parent / utf8_path("Git.previous-" + git_folder_suffix());
  std::error_code ec;
  const bool had_target = fs::exists(target, ec);
  auto git_sha = sha256_file(staging / "cmd" / "git.exe");
  if (!git_sha) return fail(git_sha.error());
  auto bash_sha = sha256_file(staging / "bin" / "bash.exe");
  if (!bash_sha) return fail(bash_sha.error());
  const json payload = {{"parent", strip_verbatim_prefix(parent)},   {"staging", strip_verbatim_prefix(staging)},
                        {"target", strip_verbatim_prefix(target)},   {"backup", strip_verbatim_prefix(backup)},
                        {"hadTarget", had_target},                   {"gitSha256", *git_sha},
                        {"bashSha256", *bash_sha}};

  auto first = run_proxy_script(git_activation_library(), json{{"mode", "inspect"}, {"payload", payload}});
  if (!first) return fail(first.error());
  GitVerdict verdict = judge_git_answer(*first);
  if (!verdict.ok && verdict.retryable) {
    const bool agreed = handle.desktop != nullptr &&
                        handle.desktop->confirm_warning(std::string(kGitConfirmTitle), std::string(kGitConfirmText));
    if (!agreed) return fail("已取消管理员重试，原Git目录和已解压文件已保留。关闭Git相关程序后可重试。");
    auto second = run_proxy_script(git_activation_library(), json{{"mode", "clean"}, {"payload", payload}});
    if (!second) return fail(second.error());
    verdict = judge_git_answer(*second);
  }
  if (!verdict.ok) return fail(verdict.text);
  return verdict.text;
}

}  // namespace corvane::tools
