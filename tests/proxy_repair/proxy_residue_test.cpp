// The proxy residue operations around a stand-in PowerShell, and static checks of the
// proxy repair library's text.
#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/elevation_functions.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/tool_folder.h"
#include "proxy_repair/proxy_residue.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "tools/tool_catalogue.h"

namespace corvane::proxy_repair {
namespace {
namespace fs = std::filesystem;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using nlohmann::json;

std::string b64(const json& request) { return base64_encode(request.dump()); }

json action(const std::string& id) {
  return {{"id", id}, {"name", id + " name"}, {"kind", "git"}, {"key", "http.proxy"}, {"before", json::array({"v"})}};
}

json inspection(const std::vector<std::string>& ids) {
  json items = json::array();
  json actions = json::array();
  for (const auto& id : ids) {
    items.push_back({{"id", id}, {"category", "Git 配置"}, {"canClean", true}});
    actions.push_back(action(id));
  }
  items.push_back({{"id", "config-0"}, {"category", "软件配置"}, {"canClean", false}});
  return {{"items", items}, {"actions", actions}, {"warnings", json::array()}, {"isAdmin", false}, {"backup", nullptr}};
}

class ProxyResidue : public ::testing::Test {
 protected:
  ProxyResidue() : ps_(corvane::testing::place_powershell(env_)) {
    saved_common_ = settings().common;
    saved_ = settings().companions;
    settings().companions.proxy_scan_clock = [this] { return clock_; };
    answer_inspection({"system", "winhttp", "git-http.proxy"});
  }
  ~ProxyResidue() override {
    settings().common = saved_common_;
    settings().companions = saved_;
  }
  // The bootstrap answers an inspection request with this value; other requests get `other`.
  void answer_inspection(const std::vector<std::string>& ids, const json& other = {{"ok", true}, {"results", json::array()}}) {
    ps_.script({{"rules",
                 {{{"script", "corvane-proxy-bootstrap"}, {"stdin_contains", b64({{"mode", "inspect"}})},
                   {"stdout", "noise\n" + inspection(ids).dump() + "\n"}},
                  {{"script", "corvane-proxy-bootstrap"}, {"stdout", other.dump()}}}}});
  }
  std::vector<std::string> request_lines() {
    std::vector<std::string> out;
    for (const auto& c : ps_.calls()) {
      if (c.script_name != "corvane-proxy-bootstrap") continue;
      const auto nl = c.stdin_data.find('\n');
      std::string library, request;
      EXPECT_TRUE(base64_decode(c.stdin_data.substr(0, nl), library));
      EXPECT_TRUE(base64_decode(c.stdin_data.substr(nl + 1, c.stdin_data.size() - nl - 2), request));
      EXPECT_EQ(library, proxy_repair_library());
      out.push_back(request);
    }
    return out;
  }
  std::string scan() {
    auto got = inspect_proxy_items();
    EXPECT_TRUE(got) << got.error();
    return got ? (*got)["scanId"].get<std::string>() : "";
  }

  TempEnv env_;
  Standin ps_;
  CommonSettings saved_common_;
  CompanionSettings saved_;
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::now();
};

TEST(ProxyLibrary, TextOfTheLibrary) {
  const std::string own(proxy_repair_own_text());
  const std::string whole = proxy_repair_library();
  const std::string shared(elevation_functions_script());
  // The first definition of Test-ProxyAdministrator starts the shared tail, unchanged.
  const auto tail = whole.find("function Test-ProxyAdministrator");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_EQ(whole.substr(tail), shared);
  EXPECT_EQ(own.find("function Test-ProxyAdministrator"), std::string::npos);

  for (const auto* name : {"Set-ProxyStage", "Get-ProxyFailure", "Invoke-ProxyRequest", "Initialize-Native", "Get-RegValues",
                           "Get-WinHttp", "Get-ClaudeProxy", "Get-GitProxy", "Get-ProxyProcesses", "Safe-Value",
                           "Get-LatestBackup", "Inspect-Residue", "Apply-Selected", "Restore-Selected", "Assert-Action",
                           "Canonical", "Same", "Read-State", "After-State", "Write-State", "Can-Restore",
                           "Get-ProxyItemError", "Notify-Settings", "Set-RegValues", "Set-WinHttp", "Set-ClaudeProxy",
                           "Set-GitProxy", "Stop-VerifiedProcess", "Get-PrivateRoot", "Assert-NormalPath",
                           "Initialize-PrivateDirectory", "Save-Record", "Read-Record", "Test-ProxyAdministrator",
                           "Invoke-ProxyMutationWorker", "Get-ElevatedProxyBootstrap", "Invoke-AuthorizedProxyRequest"}) {
    EXPECT_NE(whole.find(std::string("function ") + name + " "), std::string::npos) << name;
  }
  for (const auto* text :
       {"修复模块启动失败，请重新打开 Corvane", "授权账号与当前用户不同，请用原账号的管理员权限重试", "管理员授权未完成，本次未修改代理设置",
        "清理项目校验失败，请重新检测", "代理状态读取失败，请重新检测", "无法创建备份目录，本次未清理",
        "无法设置备份目录访问权限，本次未清理", "代理备份写入失败，本次未清理", "代理备份校验失败，本次未清理",
        "代理备份读取失败，请检查备份是否存在", "所选项目处理失败，请查看逐项结果", "还原失败，请查看逐项结果；备份仍保留",
        "已有代理清理或还原任务正在执行，请稍候", "代理操作失败，请重新检测", "已取消管理员授权，本次未修改代理设置",
        "状态已变化或无法复核，未处理；请重新检测", "未修改任何设置：检测结果已变化，请重新检测", "状态已变化，未处理；请重新检测",
        "进程已结束；如需使用请手动重新打开", "已清理并复核", "复核发现设置或进程再次出现；请先退出原代理软件后重新检测",
        "清理完成；请重新检测。已打开的终端可能需要重开。", "部分项目未完成，请查看逐项结果；没有把失败项目算作成功。",
        "进程不自动重启，请手动打开原代理软件", "已是原设置，无需重复恢复", "清理后此项已被其他程序修改，为防覆盖不自动恢复",
        "已恢复清理前设置", "还原处理完成，请核对逐项结果；代理进程需要手动重新打开。", "后状态不一致，请退出原代理软件再检测",
        "Windows仍拒绝此项写入，请检查系统策略；原值已备份（代码5）", "设置文件正被占用，请关闭相关软件后重试", "未完成；原值已备份"}) {
    EXPECT_NE(whole.find(text), std::string::npos) << text;
  }
  // No request value ever becomes script text.
  EXPECT_FALSE(std::regex_search(whole, std::regex("Invoke-Expression|\\biex\\b", std::regex::icase)));
  const auto create = whole.find("[ScriptBlock]::Create");
  ASSERT_NE(create, std::string::npos);
  EXPECT_GT(create, tail);
  EXPECT_EQ(whole.find("[ScriptBlock]::Create", create + 1), std::string::npos);
}

TEST(ProxyLibrary, ScanIds) {
  const std::regex form("^" + std::to_string(platform::process_id()) + "-[0-9]{19}-([0-9]+)$");
  std::smatch a, b;
  const std::string first = new_scan_id(), second = new_scan_id();
  ASSERT_TRUE(std::regex_match(first, a, form)) << first;
  ASSERT_TRUE(std::regex_match(second, b, form)) << second;
  EXPECT_EQ(std::stoull(b[1]), std::stoull(a[1]) + 1);
}

TEST_F(ProxyResidue, InspectionKeepsTheActions) {
  auto got = inspect_proxy_items();
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->contains("actions"));
  EXPECT_EQ((*got)["expiresInSeconds"], 600);
  EXPECT_EQ((*got)["items"], inspection({"system", "winhttp", "git-http.proxy"})["items"]);
  EXPECT_EQ(got->dump().find("\"backup\""), 1u);  // keys sorted
  const std::string first = (*got)["scanId"];
  const std::string second = scan();
  const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  EXPECT_EQ(counter(second), counter(first) + 1);
  EXPECT_EQ(request_lines(), (std::vector<std::string>{R"({"mode":"inspect"})", R"({"mode":"inspect"})"}));
}

TEST_F(ProxyResidue, InspectionAnswersThatAreRefused) {
  struct Case {
    json answer;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{{{"items", json::array()}}, "检测结果缺少操作快照"},
                                         {{{"items", json::array()}, {"actions", json::object()}}, "检测结果缺少操作快照"},
                                         {{{"actions", json::array()}}, "检测结果缺少明细"},
                                         {{{"actions", json::array()}, {"items", "x"}}, "检测结果缺少明细"}}) {
    scan();  // a good scan first: every inspection forgets it
    ps_.script({{"default", {{"stdout", c.answer.dump()}}}});
    EXPECT_EQ(inspect_proxy_items().error(), c.error) << c.answer.dump();
    EXPECT_EQ(clean_proxy_items("any", {"system"}).error(), "请先检测代理残留");
    answer_inspection({"system"});
  }
}

TEST_F(ProxyResidue, CleanUpChecksInOrder) {
  EXPECT_EQ(clean_proxy_items("x", {"system"}).error(), "请先检测代理残留");
  std::vector<std::string> many;
  for (int i = 0; i < 128; ++i) many.push_back("item-" + std::to_string(i));
  answer_inspection(many);
  const std::string id = scan();
  ps_.clear_calls();

  struct Case {
    std::string scan_id;
    std::vector<std::string> ids;
    std::string error;
  };
  std::vector<std::string> too_many = many;
  too_many.push_back("item-0");
  for (const auto& c : std::vector<Case>{{id + "x", {"item-0"}, "检测结果已过期，请重新检测后清理"},
                                         {id, {}, "请选择有效清理项目"},
                                         {id, too_many, "请选择有效清理项目"},
                                         {id, {"item-1", "item-1"}, "清理项目重复，请重新检测"},
                                         {id, {"unknown", "item-1", "item-1"}, "项目不允许清理，请重新检测"},
                                         {id, {"config-0"}, "项目不允许清理，请重新检测"}}) {
    EXPECT_EQ(clean_proxy_items(c.scan_id, c.ids).error(), c.error) << c.ids.size();
  }
  clock_ += std::chrono::seconds(600) + std::chrono::nanoseconds(1);
  EXPECT_EQ(clean_proxy_items(id, {"item-0"}).error(), "检测结果已过期，请重新检测后清理");
  EXPECT_TRUE(request_lines().empty());

  // Exactly 600 s is still valid; 128 known ids pass and go out in the order given.
  clock_ -= std::chrono::nanoseconds(1);
  std::vector<std::string> reversed(many.rbegin(), many.rend());
  auto done = clean_proxy_items(id, reversed);
  ASSERT_TRUE(done) << done.error();
  json selected = json::array();
  for (const auto& i : reversed) selected.push_back(action(i));
  EXPECT_EQ(request_lines(), (std::vector<std::string>{json{{"actions", selected}, {"mode", "clean"}}.dump()}));
  EXPECT_EQ(clean_proxy_items(id, {"item-0"}).error(), "请先检测代理残留");
}

TEST_F(ProxyResidue, LibraryAnswersPassUnchanged) {
  const json partial = {{"ok", false}, {"backupId", nullptr}, {"results", json::array()}, {"message", "未修改任何设置：检测结果已变化，请重新检测"}};
  answer_inspection({"system"}, partial);
  EXPECT_EQ(clean_proxy_items(scan(), {"system"}).value(), partial);

  const std::vector<std::pair<json, std::string>> failures = {
      {{{"stdout", R"({"fatal":true,"code":"PROXY_ELEVATION","message":"已取消管理员授权，本次未修改代理设置"})"}},
       "已取消管理员授权，本次未修改代理设置"},
      {{{"stdout", R"({"ok":true})"}, {"exit", 1}}, "代理操作失败，请重新检测"},
      {{{"stdout", "no json here"}}, "代理检测没有返回有效结果"},
  };
  for (const auto& [answer, text] : failures) {
    ps_.script({{"default", answer}});
    EXPECT_EQ(restore_proxy_backup(std::string(32, 'a')).error(), text);
  }
  settings().common.proxy_script_limit = std::chrono::milliseconds(1000);
  ps_.script({{"default", {{"sleep_ms", 4000}, {"stdout", "{}"}}}});
  EXPECT_EQ(inspect_proxy_items().error(), "代理操作超时，可能已完成部分处理；请重新检测并查看还原备份，勿重复操作。");
}

TEST_F(ProxyResidue, RestoreIdsAndTheBusyLock) {
  const std::string id = scan();
  ps_.clear_calls();
  for (const std::string& bad : {std::string(32, 'A'), std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'g')}) {
    EXPECT_EQ(restore_proxy_backup(bad).error(), "备份标识无效") << bad;
  }
  EXPECT_TRUE(request_lines().empty());
  ASSERT_TRUE(clean_proxy_items(id, {"system"}));  // the stored scan was intact

  // A restore forgets the scan.
  scan();
  ASSERT_TRUE(restore_proxy_backup("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(request_lines().back(), R"({"backupId":"0123456789abcdef0123456789abcdef","mode":"restore"})");
  EXPECT_EQ(clean_proxy_items(id, {"system"}).error(), "请先检测代理残留");

  // While an inspection sleeps in PowerShell, the others are refused at once.
  ps_.script({{"default", {{"sleep_ms", 1500}, {"stdout", inspection({"system"}).dump()}}}});
  ps_.clear_calls();
  auto running = std::async(std::launch::async, [] { return inspect_proxy_items(); });
  const auto started = [this] {
    for (const auto& c : ps_.calls()) {
      if (c.script_name == "corvane-proxy-bootstrap") return true;
    }
    return false;
  };
  // A start under Wine on a busy machine may take seconds: waited for, at most two minutes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!started() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(started());
  EXPECT_EQ(restore_proxy_backup(std::string(32, 'b')).error(), "已有代理检测或处理进行中");
  EXPECT_EQ(inspect_proxy_items().error(), "已有代理检测或处理进行中");
  EXPECT_TRUE(running.get());
}

// The library runs Git only by the full path the request names, never the first git.exe on
// the Path (its worker may run elevated).
TEST(ProxyLibrary, GitComesWithTheRequest) {
  const std::string own(proxy_repair_own_text());
  EXPECT_FALSE(std::regex_search(own, std::regex("Get-Command[^\n]*git", std::regex::icase)));
  EXPECT_FALSE(std::regex_search(own, std::regex("where(\\.exe)?\\s+git", std::regex::icase)));
  EXPECT_NE(own.find("$script:ProxyGitProgram = [string](Field $Request 'git')"), std::string::npos);
  const auto getter = own.find("function Get-GitProgram {");
  ASSERT_NE(getter, std::string::npos);
  const std::string body = own.substr(getter, own.find("\n}\n", getter) - getter);
  EXPECT_NE(body.find("$path = $script:ProxyGitProgram"), std::string::npos) << body;
  EXPECT_NE(body.find("Test-Path -LiteralPath $path -PathType Leaf"), std::string::npos) << body;
  EXPECT_NE(body.find("'git.exe'"), std::string::npos) << body;
  // Every run of Git goes through that one getter.
  const std::regex run("&\\s*\\$(\\w+)\\s+config");
  for (auto it = std::sregex_iterator(own.begin(), own.end(), run); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), "git");
  }
  EXPECT_EQ(std::regex_search(own, std::regex("\\$git\\s*=(?!\\s*Get-GitProgram)")), false);
}

// Git is found where detection looks and held to its rule on the program's side; its full
// path goes in every request where it lies in the system's Program Files, and a copy another
// account could change goes in none. The test's folder is named by ProgramFiles: here the
// system's Program Files is that variable; on Windows it is the known folder, which no variable
// moves, so the Git is found there and never handed over.
TEST_F(ProxyResidue, RequestsNameTheGitDetectionAccepts) {
  const fs::path pf = env_.root() / "pf";
  env_.set("ProgramFiles", path_utf8(pf));
  const auto system_folders = platform::program_files_folders();
  const bool system_program_files = std::find(system_folders.begin(), system_folders.end(), pf) != system_folders.end();
  const fs::path git = env_.root() / "pf/Git/cmd/git.exe";
  corvane::testing::write_file(git, "git");
  ps_.script({{"rules",
               {{{"script", "corvane-proxy-bootstrap"}, {"request", {{"/mode", "inspect"}}},
                 {"stdout", inspection({"system"}).dump()}},
                {{"script", "corvane-proxy-bootstrap"}, {"stdout", json{{"ok", true}, {"results", json::array()}}.dump()}}}}});
  const std::string id = scan();
  ASSERT_TRUE(clean_proxy_items(id, {"system"}));
  ASSERT_TRUE(restore_proxy_backup("0123456789abcdef0123456789abcdef"));
  const auto requests = request_lines();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& line : requests) {
    const json request = json::parse(line);
    if (system_program_files) {
      EXPECT_EQ(request.value("git", ""), path_utf8(git)) << line;
    } else {
      EXPECT_FALSE(request.contains("git")) << line;
    }
  }

  if (!system_program_files) {
    GTEST_SKIP() << "the system's Program Files is its known folder here, which no test writes (the system and the "
                    "tests running beside this one share it); the choice of a Git in it is tested on fixed paths "
                    "(ElevatedGit.*)";
  }
  if (!corvane::testing::opens_to_others()) GTEST_SKIP() << corvane::testing::kCannotOpenToOthers;
  fs::permissions(git.parent_path(), fs::perms::all, fs::perm_options::replace);
  ps_.clear_calls();
  ::testing::internal::CaptureStderr();
  scan();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(request_lines().size(), 1u);
  EXPECT_EQ(request_lines()[0], R"({"mode":"inspect"})");
  EXPECT_NE(said.find("检测跳过 " + path_utf8(git) + "："), std::string::npos) << said;
}

// The worker may run elevated, and Git is a whole folder that cannot be copied and checked:
// only a Git the user's processes cannot change either (under Program Files) goes in the
// requests; one elsewhere goes in none, in an install root with the protection of a tool
// folder too (that list gives the user full control).
TEST_F(ProxyResidue, OnlyAProtectedGitGoesToTheWorker) {
  env_.set("ProgramFiles", path_utf8(env_.root() / "pf"));
  env_.set("ProgramFiles(x86)", std::nullopt);
  ps_.script({{"rules",
               {{{"script", "corvane-proxy-bootstrap"}, {"request", {{"/mode", "inspect"}}},
                 {"stdout", inspection({"system"}).dump()}}}}});
  const fs::path root = env_.root() / "Tools";
  corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", path_utf8(root));
  const fs::path rooted = root / "Git/cmd/git.exe";
  corvane::testing::write_file(env_.localappdata() / "Programs/Git/cmd/git.exe", "git");
  struct Case {
    const char* name;
    bool protected_root;  // made as a folder for the user's tools, else a plain one others may enter
    std::optional<std::string> handed;
  };
  const std::vector<Case> cases = {
      {"a root others may enter: neither Git", false, std::nullopt},
      {"a root of this account alone: neither Git", true, std::nullopt},
  };
  bool unprotectable = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.protected_root && !corvane::testing::keeps_tool_folder_protection()) {
      unprotectable = true;
      continue;
    }
    fs::remove_all(root);
    if (c.protected_root) {
      ASSERT_TRUE(platform::create_tool_folder(root));
    } else {
      fs::create_directories(root);
      fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::replace);
    }
    corvane::testing::write_file(rooted, "git");
    ps_.clear_calls();
    scan();
    const auto requests = request_lines();
    ASSERT_EQ(requests.size(), 1u);
    const json request = json::parse(requests[0]);
    if (c.handed) {
      EXPECT_EQ(request.value("git", ""), *c.handed);
    } else {
      EXPECT_FALSE(request.contains("git")) << requests[0];
    }
  }
  // A Git under Program Files (here the variable's folder; on Windows the system's own, which
  // a test does not write) is the one handed over.
  if (!platform::is_windows()) {
    const fs::path system_git = env_.root() / "pf/Git/cmd/git.exe";
    corvane::testing::write_file(system_git, "git");
    ps_.clear_calls();
    scan();
    const auto requests = request_lines();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(json::parse(requests[0]).value("git", ""), path_utf8(system_git));
  }
  if (unprotectable) {
    GTEST_SKIP() << "the protected root's case: " << corvane::testing::kNoAccessLists
                 << " (the tool folder's access list is tested on fixed descriptors)";
  }
}

// ---- the choice of the worker's Git, on fixed paths ----

TEST(ElevatedGit, WhatLiesWithinAFolder) {
  struct Case {
    const char* inside;
    const char* folder;
    bool exact, ignoring_case;
  };
  const std::vector<Case> cases = {
      {"/pf/Git/cmd/git.exe", "/pf", true, true},
      {"/pf/Git/cmd/git.exe", "/pf/", true, true},
      {"/pf", "/pf", true, true},
      {"/pf/./Git/git.exe", "/pf", true, true},
      {"/pf Evil/Git/cmd/git.exe", "/pf", false, false},
      {"/pfx/git.exe", "/pf", false, false},
      {"/pf/../elsewhere/git.exe", "/pf", false, false},
      {"/pf", "/pf/Git", false, false},
      {"/other/pf/git.exe", "/pf", false, false},
      {"/PF/Git/cmd/git.exe", "/pf", false, true},
      {"/Program Files/Git/cmd/git.exe", "/PROGRAM FILES", false, true},
      // Names the narrow code page cannot hold stay apart; only ASCII case is ignored.
      {"/工具/Git/cmd/git.exe", "/工作", false, false},
      {"/工具/Git/cmd/git.exe", "/工具", true, true},
      {"/Äpfel/git.exe", "/äpfel", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::lies_within(utf8_path(c.inside), utf8_path(c.folder), false), c.exact) << c.inside << " in " << c.folder;
    EXPECT_EQ(tools::lies_within(utf8_path(c.inside), utf8_path(c.folder), true), c.ignoring_case)
        << c.inside << " in " << c.folder << " ignoring case";
  }
}

TEST(ElevatedGit, TheFirstUsableCandidateWithinATrustedFolder) {
  const std::vector<fs::path> candidates = {utf8_path("/root/Git/cmd/git.exe"), utf8_path("/pf/Git/cmd/git.exe"),
                                            utf8_path("/pfx/Git/cmd/git.exe"), utf8_path("/pf86/Git/cmd/git.exe")};
  const std::vector<fs::path> trusted = {utf8_path("/pf"), utf8_path("/pf86")};
  std::vector<fs::path> asked;
  const auto usable_but = [&asked](const char* refused) {
    return [&asked, refused](const fs::path& p) {
      asked.push_back(p);
      return p != utf8_path(refused);
    };
  };
  // Candidates outside the trusted folders are never asked about; the order is the candidates'.
  EXPECT_EQ(tools::first_within(candidates, trusted, false, usable_but("")), candidates[1]);
  EXPECT_EQ(asked, (std::vector<fs::path>{candidates[1]}));
  asked.clear();
  EXPECT_EQ(tools::first_within(candidates, trusted, false, usable_but("/pf/Git/cmd/git.exe")), candidates[3]);
  EXPECT_EQ(asked, (std::vector<fs::path>{candidates[1], candidates[3]}));
  EXPECT_EQ(tools::first_within(candidates, {}, false, usable_but("")), std::nullopt);
  EXPECT_EQ(tools::first_within({}, trusted, false, usable_but("")), std::nullopt);
  EXPECT_EQ(tools::first_within(candidates, {utf8_path("/PF")}, false, usable_but("")), std::nullopt);
  EXPECT_EQ(tools::first_within(candidates, {utf8_path("/PF")}, true, usable_but("")), candidates[1]);
}

// The trusted Program Files are the system's: here the variables, on Windows the known folders,
// which a variable pointing elsewhere does not move.
TEST(ElevatedGit, ProgramFilesComeFromTheSystem) {
  TempEnv env;
  const fs::path pf = env.root() / "pf";
  env.set("ProgramFiles", path_utf8(pf));
  env.set("ProgramFiles(x86)", std::nullopt);
  const auto folders = platform::program_files_folders();
  ASSERT_FALSE(folders.empty());
  for (const auto& f : folders) EXPECT_TRUE(f.is_absolute()) << path_utf8(f);
  EXPECT_EQ(std::find(folders.begin(), folders.end(), pf) != folders.end(), !platform::is_windows());
  const auto trusted = tools::elevated_git_folders();
  for (const auto& f : folders) EXPECT_NE(std::find(trusted.begin(), trusted.end(), f), trusted.end()) << path_utf8(f);
}

TEST_F(ProxyResidue, CommandBodies) {
  corvane::testing::HeadlessApp app;
  EXPECT_NE(app.error("clean_proxy_residue", {{"scanId", "s"}}).find("itemIds"), std::string::npos);
  EXPECT_NE(app.error("clean_proxy_residue", json::object()).find("scanId"), std::string::npos);
  const json scanned = app.value("inspect_proxy_residue");
  EXPECT_EQ(app.error("clean_proxy_residue", {{"scanId", scanned["scanId"]}, {"itemIds", json::array()}}), "请选择有效清理项目");
  EXPECT_EQ(app.error("restore_proxy_residue", {{"backupId", std::string(32, 'F')}}), "备份标识无效");
}

}  // namespace
}  // namespace corvane::proxy_repair
