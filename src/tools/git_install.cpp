#include "tools/git_install.h"


#include <cstdint>
#include <system_error>

#include "lib/common/download.h"
#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "tools/git_activation.h"
#include "tools/release_lookup.h"
#include "tools/user_environment.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

struct Package {
  fs::path path;
  const char* mode = "下载并安装";
};

Result<Package> obtain_package(const fs::path& target, const std::optional<SoftwareRelease>& release) {
  auto client = http_client();
  if (!client) return fail(client.error());
  if (release) {
    auto got = download_release_package(*release);
    if (!got) return fail(got.error());
    return Package{*got};
  }
  const FixedPackage& fixed = settings().tools.git_package;
  const std::string url = "https://" + settings().models.object_storage_host + fixed.url_path;
  auto got = download_verified(**client, url, target.parent_path() / "cache" / utf8_path(fixed.file_name), fixed.sha256);
  if (!got) return fail(got.error());
  return Package{got->path, got->reused ? "使用缓存安装" : "下载并安装"};
}

Status unpack(const fs::path& package, const fs::path& staging) {
  const std::string kept = "；临时目录已保留：" + path_utf8(staging);
  if (auto s = platform::make_executable(package); !s) return fail("Git解压未完成：" + s.error() + kept);
  auto run = run_command_with_timeout(package, {"-y", "-o" + path_utf8(staging)}, settings().tools.git_extract_limit);
  if (!run) return fail("Git解压未完成：" + run.error() + kept);
  if (run->exit_code != 0)
    return fail("Git解压失败（代码 " + std::to_string(static_cast<std::int32_t>(run->exit_code)) +
                "）；请检查下载文件或安全软件拦截记录。临时目录保留：" + path_utf8(staging));
  if (!is_file(staging / "cmd" / "git.exe") || !is_file(staging / "bin" / "bash.exe"))
    return fail("Git解压后缺少程序文件，临时目录保留：" + path_utf8(staging));
  return {};
}

}  // namespace

std::string git_bash_path(const fs::path& target) {
  return path_utf8(target / "bin" / "bash.exe");
}

Result<std::string> install_portable_git(const AppHandle& handle, const fs::path& target,
                                         const std::optional<SoftwareRelease>& release) {
  auto guard = begin_git_install();
  if (!guard) return fail(guard.error());
  auto package = obtain_package(target, release);
  if (!package) return fail(package.error());
  if (auto s = validate_git_install_dir(target); !s) return fail(s.error());

  const fs::path parent = target.parent_path();
  if (parent.empty()) return fail("Git安装父目录无效");
  const fs::path staging = parent / utf8_path("Git.installing-" + git_folder_suffix());
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail("无法创建Git安装父目录：" + io_error_text(ec) + "；请选择可写目录");
  if (!fs::create_directory(staging, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fail("无法创建Git临时目录：" + io_error_text(ec) + "；请选择可写目录");
  }
  if (auto s = unpack(package->path, staging); !s) return fail(s.error());

  auto note = activate_git_install(handle, staging, target);
  if (!note) return fail(note.error());
  if (auto s = add_user_path(target / "cmd"); !s) return fail(s.error());
  if (auto s = set_user_variable("CLAUDE_CODE_GIT_BASH_PATH", git_bash_path(target)); !s) return fail(s.error());
  return std::string("已") + package->mode + " PortableGit，并配置 Claude Code Git Bash 路径" + *note;
}

}  // namespace corvane::tools
