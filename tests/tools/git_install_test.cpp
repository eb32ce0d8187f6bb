// Portable Git: the guard, the target check, the self-extractor, the activation worker's
// request and the judging of its answers, and whole installations.
#include "tools/git_install.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/elevation_functions.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/shown_path.h"
#include "tools/git_activation.h"
#include "tools/installer_support.h"
#include "tools/tool_detection.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::standin_binary;
using corvane::testing::StandinCall;
using corvane::testing::write_file;
using nlohmann::json;

const char* kWorker = "corvane-proxy-bootstrap";

// The request a run of the request runner carried (second standard-input line).
json request_of(const StandinCall& call) {
  const std::string& in = call.stdin_data;
  const std::size_t nl = in.find('\n');
  std::string bytes;
  EXPECT_TRUE(base64_decode(in.substr(nl + 1, in.find('\n', nl + 1) - nl - 1), bytes));
  return json::parse(bytes);
}
std::string library_of(const StandinCall& call) {
  std::string bytes;
  EXPECT_TRUE(base64_decode(call.stdin_data.substr(0, call.stdin_data.find('\n')), bytes));
  return bytes;
}

// A self-extractor that fills the folder given by -o.
json extractor(bool with_bash = true, int exit_code = 0) {
  json answer = {{"copy_self", {{{"path", "{argrest:-o}/cmd/git.exe"},
                                 {"script", {{"default", {{"stdout", "git version 2.55.0.windows.3\n"}}}}}}}},
                 {"exit", exit_code}};
  if (with_bash) answer["write_files"] = {{"{argrest:-o}/bin/bash.exe", "bash"}};
  return {{"default", answer}};
}

// The worker as it would answer after doing its renames.
json worker_ok() {
  return {{"rules",
           {{{"request", {{"/payload/hadTarget", true}}},
             {"rename", {{{"from", "{request:/payload/target}"}, {"to", "{request:/payload/backup}"}},
                         {{"from", "{request:/payload/staging}"}, {"to", "{request:/payload/target}"}}}},
             {"stdout", R"({"ok":true,"phase":"complete","systemCode":0,"backup":{request-json:/payload/backup},"rollbackOk":true,"retryable":false})"
                        "\n"}},
            {{"request", {{"/payload/hadTarget", false}}},
             {"rename", {{{"from", "{request:/payload/staging}"}, {"to", "{request:/payload/target}"}}}},
             {"stdout", "{\"ok\":true,\"phase\":\"complete\",\"systemCode\":0,\"backup\":null}\n"}}}}};
}

class GitInstall : public test::InstallerTest {
 protected:
  GitInstall() {
    save_root();
    package_bytes_ = read_file(standin_binary());
    serve_package(settings().tools.git_package, package_bytes_);
    extractor_at(cache_file()).script(extractor());
    powershell().script(worker_ok());
  }
  fs::path target() const { return root_ / "Git"; }
  fs::path cache_file() const { return root_ / "cache" / settings().tools.git_package.file_name; }
  static Standin extractor_at(const fs::path& p) { return Standin::at(p); }
  Result<std::string> install(const fs::path& where) {
    corvane::testing::HeadlessApp app;
    return install_portable_git(app.handle(), where, std::nullopt);
  }
  std::vector<fs::path> siblings(const fs::path& parent, const std::string& prefix) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(parent, ec))
      if (path_utf8(e.path().filename()).starts_with(prefix)) out.push_back(e.path());
    return out;
  }

  std::string package_bytes_;
};

TEST_F(GitInstall, FirstThenCachedInstallEndToEnd) {
  auto first = install(target());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "已下载并安装 PortableGit，并配置 Claude Code Git Bash 路径");
  auto unpack = extractor_at(cache_file()).calls();
  ASSERT_EQ(unpack.size(), 1u);
  ASSERT_EQ(unpack[0].args().size(), 2u);
  EXPECT_EQ(unpack[0].args()[0], "-y");
  const std::string prefix = "-o" + shown_path(root_ / "Git.installing-") + std::to_string(platform::process_id()) + "-";
  EXPECT_TRUE(unpack[0].args()[1].starts_with(prefix)) << unpack[0].args()[1];

  ToolStatus git = detect_tool("git");
  EXPECT_TRUE(git.installed);
  EXPECT_EQ(git.path, shown_path(target() / "cmd/git.exe"));
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(target() / "cmd")});
  auto variable = runs_of("corvane-user-variable");
  ASSERT_EQ(variable.size(), 1u);
  EXPECT_EQ(variable[0].var("CORVANE_ENV_NAME"), "CLAUDE_CODE_GIT_BASH_PATH");
  EXPECT_EQ(variable[0].var("CORVANE_ENV_VALUE"), shown_path(target() / "bin/bash.exe"));

  auto second = install(target());
  ASSERT_TRUE(second.ok()) << second.error();
  const std::string kept = "已使用缓存安装 PortableGit，并配置 Claude Code Git Bash 路径；旧Git已保留在 " +
                           shown_path(root_ / "Git.previous-");
  EXPECT_TRUE(second->starts_with(kept)) << *second;
  auto backups = siblings(root_, "Git.previous-");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(*second, kept.substr(0, kept.size() - std::string("Git.previous-").size() - (shown_path(root_).size() + 1)) +
                         shown_path(backups[0]));
  EXPECT_TRUE(fs::exists(backups[0] / "cmd/git.exe"));
  EXPECT_TRUE(siblings(root_, "Git.installing-").empty());
  EXPECT_EQ(server_.requests_to(served_path(settings().tools.git_package)), 1u);
}

TEST_F(GitInstall, ASecondInstallIsRefusedAtOnce) {
  auto guard = begin_git_install();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(install(target()).error(), "已有Git安装正在进行，请等待完成");
  EXPECT_TRUE(server_.requests().empty());
  guard->lock.unlock();
  EXPECT_TRUE(begin_git_install().ok());
}

TEST_F(GitInstall, ExtractorFailuresKeepTheStagingFolder) {
  extractor_at(cache_file()).script(extractor(true, 3));
  auto failed = install(target());
  auto staged = siblings(root_, "Git.installing-");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(failed.error(), "Git解压失败（代码 3）；请检查下载文件或安全软件拦截记录。临时目录保留：" + shown_path(staged[0]));
  fs::remove_all(staged[0]);

  extractor_at(cache_file()).script(extractor(false));
  auto missing = install(target());
  staged = siblings(root_, "Git.installing-");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(missing.error(), "Git解压后缺少程序文件，临时目录保留：" + shown_path(staged[0]));
  fs::remove_all(staged[0]);

  extractor_at(cache_file()).script({{"default", {{"sleep_ms", 5000}}}});
  settings().tools.git_extract_limit = std::chrono::milliseconds(1000);
  auto slow = install(target());
  staged = siblings(root_, "Git.installing-");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(slow.error(), "Git解压未完成：命令执行超过 1 秒，已自动终止；临时目录已保留：" + shown_path(staged[0]));
  EXPECT_TRUE(runs_of(kWorker).empty());
}

TEST_F(GitInstall, TargetChecks) {
  const fs::path base = env_.root() / "pick";
  write_file(base / "file-here/Git", "a file named Git");
  write_file(base / "blocker", "a file as ancestor");
  fs::create_directories(base / "real");
  const bool links = corvane::testing::makes_symbolic_links();
  if (links) fs::create_symlink(base / "real", base / "linked");
  struct Case {
    fs::path target;
    std::string error;
  };
  // The root of the drive (or of the file system) the test's folder lies on.
  const fs::path disk_root = env_.root().root_path();
  std::vector<Case> cases = {
      {"relative/Git", "Git安装路径无效，请重新选择安装目录"},
      {base / "git", "Git安装路径无效，请重新选择安装目录"},
      {disk_root / "Git", "请选择磁盘下的独立安装目录，不要直接安装到磁盘根目录"},
      {base / "file-here/Git", "Git安装路径存在同名文件，请更换安装目录"},
      {base / "blocker/Git", "Git安装路径存在同名文件，请更换安装目录"},
  };
  if (links) cases.push_back({base / "linked/Git", "Git安装路径包含目录联接或链接，请选择普通目录"});
  for (const auto& c : cases) {
    SCOPED_TRACE(shown_path(c.target));
    EXPECT_EQ(validate_git_install_dir(c.target).error(), c.error);
    // The whole installation only where its cache folder lies inside this test's folder (a
    // file as the parent already stops the download into that folder).
    if (!c.target.is_absolute() || c.target.parent_path() == disk_root || fs::is_regular_file(c.target.parent_path())) continue;
    // Refused after the download, before any staging folder.
    std::error_code ec;
    fs::remove_all(c.target.parent_path() / "cache", ec);
    EXPECT_EQ(install(c.target).error(), c.error);
    EXPECT_TRUE(fs::exists(c.target.parent_path() / "cache" / settings().tools.git_package.file_name));
    EXPECT_TRUE(siblings(c.target.parent_path(), "Git.installing-").empty());
  }
  EXPECT_TRUE(validate_git_install_dir(base / "new/deeper/Git").ok());
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\x\\Git"), "C:\\x\\Git");
  if (!links) GTEST_SKIP() << corvane::testing::kNoSymbolicLinks << " (the other targets were checked; one below a link was not)";
}

class GitActivation : public test::InstallerTest {
 protected:
  GitActivation() {
    write_file(staging_ / "cmd/git.exe", "git");
    write_file(staging_ / "bin/bash.exe", "bash");
  }
  Result<std::string> activate() { return activate_git_install(app_.handle(), staging_, target_); }
  // The worker's answer to the first request (inspect) and to the elevated retry (clean).
  void answers(std::vector<std::string> lines) {
    json rules = json::array();
    const char* modes[] = {"inspect", "clean"};
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i)
      rules.push_back({{"request", {{"/mode", modes[i]}}}, {"stdout", lines[i] + "\n"}});
    powershell().script({{"rules", rules}});
  }

  fs::path target_ = root_ / "Git";
  fs::path staging_ = root_ / "Git.installing-1-2";
  corvane::testing::HeadlessApp app_;
};

TEST_F(GitActivation, RequestCarriesPathsStateAndDigests) {
  answers({R"({"ok":true,"backup":null})"});
  ASSERT_EQ(*activate(), "");
  auto runs = runs_of(kWorker);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(library_of(runs[0]), git_activation_library());
  json request = request_of(runs[0]);
  EXPECT_EQ(request["mode"], "inspect");
  const json& p = request["payload"];
  EXPECT_EQ(p["parent"], shown_path(root_));
  EXPECT_EQ(p["staging"], shown_path(staging_));
  EXPECT_EQ(p["target"], shown_path(target_));
  EXPECT_TRUE(p["backup"].get<std::string>().starts_with(shown_path(root_ / "Git.previous-") + std::to_string(platform::process_id()) + "-"));
  EXPECT_EQ(p["hadTarget"], false);
  EXPECT_EQ(p["gitSha256"], sha_of("git"));
  EXPECT_EQ(p["bashSha256"], sha_of("bash"));
  EXPECT_EQ(p.size(), 7u);

  fs::create_directories(target_);
  ASSERT_TRUE(activate().ok());
  EXPECT_EQ(request_of(runs_of(kWorker).back())["payload"]["hadTarget"], true);

  EXPECT_EQ(activate_git_install(app_.handle(), env_.root() / "elsewhere/Git.installing-1-2", target_).error(),
            "Git安装路径不在受控目录内");
  EXPECT_EQ(activate_git_install(app_.handle(), staging_, root_ / "git").error(), "Git安装路径不在受控目录内");
}

TEST_F(GitActivation, JudgedAnswers) {
  const std::string retry = R"({"ok":false,"phase":"backup","systemCode":32,"message":"旧Git目录被占用或不可移动","rollbackOk":true,"retryable":true,"backup":null,"staging":"S"})";
  const std::string busy_text = "Git目录仍被占用或Windows拒绝写入；请关闭使用Git的终端/编辑器后重试，或更换安装位置（系统代码 32）；新文件保留在：S";
  const std::string cancel_text = "已取消管理员重试，原Git目录和已解压文件已保留。关闭Git相关程序后可重试。";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool agree;
    std::optional<std::string> ok;  // the success text, else:
    std::string error;
    std::size_t runs, dialogs;
  };
  const Case cases[] = {
      {"ok with backup", {R"({"ok":true,"backup":"B"})"}, false, "；旧Git已保留在 B", "", 1, 0},
      {"ok without backup", {R"({"ok":true,"backup":""})"}, false, "", "", 1, 0},
      {"retryable, Cancel", {retry}, false, std::nullopt, cancel_text, 1, 1},
      {"retryable, OK", {retry, R"({"ok":true,"backup":"B"})"}, true, "；旧Git已保留在 B", "", 2, 1},
      {"retryable twice", {retry, retry}, true, std::nullopt, busy_text, 2, 1},
      {"roll-back failed",
       {R"({"ok":false,"phase":"activate","systemCode":5,"rollbackOk":false,"retryable":false,"backup":"B","staging":"S"})"},
       false, std::nullopt,
       "Git目录切换失败，回滚尚未完成；请保留备份，不要删除目录（系统代码 5）；旧目录保留在：B；新文件保留在：S", 1, 0},
      {"own message, code 0", {R"({"ok":false,"systemCode":0,"message":"Git安装目录或文件校验失败","staging":"S"})"}, false,
       std::nullopt, "Git安装目录或文件校验失败；新文件保留在：S", 1, 0},
      {"no message, odd code", {R"({"ok":false,"systemCode":2.5})"}, false, std::nullopt, "Git安装目录校验未完成", 1, 0},
      {"code past the signed range", {R"({"ok":false,"systemCode":9223372036854775808,"message":"m"})"}, false,
       std::nullopt, "m", 1, 0},
      {"negative code", {R"({"ok":false,"systemCode":-2147024891,"message":"m"})"}, false, std::nullopt,
       "m（系统代码 -2147024891）", 1, 0},
      {"fatal", {R"({"fatal":true,"systemCode":1223,"message":"已取消Git管理员授权，原Git目录未强制更改"})"}, false,
       std::nullopt, "已取消Git管理员授权，原Git目录未强制更改", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    powershell().clear_calls();
    answers(c.lines);
    corvane::testing::HeadlessApp app;
    app.desktop().set_warning_answer(c.agree);
    auto r = activate_git_install(app.handle(), staging_, target_);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.ok);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    auto runs = runs_of(kWorker);
    ASSERT_EQ(runs.size(), c.runs);
    auto warnings = app.desktop().warnings();
    ASSERT_EQ(warnings.size(), c.dialogs);
    if (c.dialogs == 1) {
      EXPECT_EQ(warnings[0].first, "Git安装授权");
      EXPECT_EQ(warnings[0].second,
                "Git文件已解压，但Windows暂时拒绝启用安装目录。是否使用管理员权限重试目录切换？\n\n仅处理本次Git安装目录；"
                "不关闭安全防护、不接管整个磁盘权限、不强制结束你的终端。旧Git目录会保留用于回退。");
    }
    if (c.runs == 2) {
      json first = request_of(runs[0]), second = request_of(runs[1]);
      EXPECT_EQ(second["mode"], "clean");
      EXPECT_EQ(second["payload"], first["payload"]);
    }
  }
}

TEST(GitActivationLibrary, FourPiecesInOrder) {
  const std::string& library = git_activation_library();
  const std::string header(git_activation_header_script());
  const std::string shared(elevation_functions_script());
  const std::string worker(git_activation_worker_script());
  EXPECT_EQ(library.substr(0, header.size() + 1), header + "\n");
  const std::size_t tail = library.find("function Test-ProxyAdministrator");
  ASSERT_EQ(tail, header.size() + 1);
  EXPECT_EQ(library.substr(tail, shared.size()), shared);
  EXPECT_EQ(library.substr(tail + shared.size() + 1, worker.size()), worker);
  EXPECT_TRUE(library.ends_with(
      "\nfunction Invoke-ProxyRequest { param($Request) return Invoke-GitActivation $Request.payload }\n"));
  for (const char* text : {"已取消Git管理员授权，原Git目录未强制更改", "请使用同一Windows账号授权安装Git",
                           "Git管理员处理未完成，请重新检测安装目录", "function Set-ProxyStage", "function Get-ProxyFailure"})
    EXPECT_NE(header.find(text), std::string::npos) << text;
  for (const char* text : {"Git安装目录或文件校验失败", "旧Git目录被占用或不可移动", "新Git目录暂时不能启用",
                           "新Git目录启用后校验失败", "解压目录异常过大", "解压目录含联接或链接，未安装",
                           "备份目录已存在，未覆盖", "目标目录在确认后发生变化", "安装目录名称校验失败",
                           "@(0, 150, 300, 600, 1000, 1500, 2000)", "function Invoke-GitActivation",
                           "function Assert-GitPlainPath", "function Assert-GitPayload", "function Move-GitWithRetry"})
    EXPECT_NE(worker.find(text), std::string::npos) << text;
  // The worker moves and checks; it never deletes or changes access rights.
  for (const char* text : {"Remove-Item", "Delete(", "Set-Acl", "icacls", "Invoke-Expression", "[ScriptBlock]::Create"})
    EXPECT_EQ(worker.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::tools
