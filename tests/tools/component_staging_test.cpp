// Swapping a staging folder into place and the user Path scripts.
#include "tools/component_staging.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "platform/user_path.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "tools/installer_support.h"
#include "tools/user_environment.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;

TEST(ComponentStaging, SiblingNames) {
  const std::string pid = std::to_string(platform::process_id());
  EXPECT_EQ(staging_dir_name("/x/VSCode"), fs::path("/x/VSCode.installing-" + pid));
  EXPECT_EQ(backup_dir_name("/x/NodeJS"), fs::path("/x/NodeJS.previous-" + pid));
  // A name that is not Unicode: stray bytes here, a lone surrogate in a Windows name.
  const fs::path bad = platform::is_windows() ? fs::path(std::wstring(L"/x/bad") + static_cast<wchar_t>(0xD800))
                                              : fs::path("/x/bad\xff");
  EXPECT_EQ(staging_dir_name(bad), fs::path("/x/component.installing-" + pid));
}

// What stands at target, staging and backup afterwards ("" = nothing).
struct Folders {
  std::string target, staging, backup;
  bool operator==(const Folders&) const = default;
};
std::string marker(const fs::path& folder) {
  return fs::exists(folder / "who") ? read_file(folder / "who") : (fs::exists(folder) ? "?" : "");
}

TEST(ComponentStaging, SwapTable) {
  struct Case {
    const char* name;
    bool target, backup, staging;
    bool long_name = false;  // the backup name passes 255 bytes: setting aside fails
    std::optional<std::string> error_start;
    Folders after;
  };
  const Case cases[] = {
      {"no target", false, false, true, false, std::nullopt, {"new", "", ""}},
      {"old copy", true, false, true, false, std::nullopt, {"new", "", ""}},
      {"leftover backup", true, true, true, false, std::nullopt, {"new", "", ""}},
      {"set aside fails", true, false, true, true, "无法暂存旧目录 ", {"old", "new", ""}},
      {"move in fails", true, false, false, false, "无法启用新目录 ", {"old", "", ""}},
      // An earlier failed roll-back left the only old copy under the backup name.
      {"backup without target, move in fails", false, true, false, false, "无法启用新目录 ", {"leftover", "", ""}},
      {"backup without target", false, true, true, false, std::nullopt, {"new", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    const fs::path target = env.root() / "Tools" / (c.long_name ? std::string(250, 'n') : std::string("NodeJS"));
    const fs::path staging = env.root() / "Tools" / "staged";
    const fs::path backup = backup_dir_name(target);
    fs::create_directories(target.parent_path());
    if (c.target) write_file(target / "who", "old");
    if (c.backup && !c.long_name) write_file(backup / "who", "leftover");
    if (c.staging) write_file(staging / "who", "new");
    Status s = swap_staged_dir(staging, target);
    if (c.error_start) {
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(s.error().starts_with(*c.error_start + path_utf8(target) + "：")) << s.error();
      EXPECT_NE(s.error().find("(os error "), std::string::npos) << s.error();
    } else {
      EXPECT_TRUE(s.ok()) << s.error();
    }
    Folders now{marker(target), marker(staging), c.long_name ? "" : marker(backup)};
    EXPECT_EQ(now, c.after) << now.target << "|" << now.staging << "|" << now.backup;
  }
}

class UserPath : public test::InstallerTest {};

// The scripts change the Path where the system keeps no registry (on Windows the Path is
// written straight in the registry: user_environment_test.cpp); a user variable is always
// set by its script.
TEST_F(UserPath, ScriptsGetTheFolderThroughTheEnvironment) {
  const fs::path folder = env_.root() / "O'Brien's tools" / "NodeJS";
  ASSERT_TRUE(add_user_path(folder).ok());
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(folder)});
  ASSERT_TRUE(remove_user_path(folder).ok());
  ASSERT_TRUE(set_user_variable("CLAUDE_CODE_GIT_BASH_PATH", "C:\\x\\Git\\bin/bash.exe").ok());
  std::vector<std::pair<const char*, const std::string*>> expected = {
      {"corvane-user-path-add", &add_user_path_script()},
      {"corvane-user-path-remove", &remove_user_path_script()},
      {"corvane-user-variable", &set_user_variable_script()}};
  const bool scripts_change_path = !platform::user_path_in_registry();
  if (!scripts_change_path) {
    EXPECT_TRUE(runs_of("corvane-user-path-add").empty());
    EXPECT_TRUE(runs_of("corvane-user-path-remove").empty());
    EXPECT_TRUE(user_path_entries().empty());
    expected.erase(expected.begin(), expected.begin() + 2);
  }
  std::vector<corvane::testing::StandinCall> calls;
  for (auto [tag, script] : expected) {
    auto runs = runs_of(tag);
    ASSERT_EQ(runs.size(), 1u) << tag;
    calls.push_back(runs[0]);
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].script_name, expected[i].first);
    EXPECT_EQ(calls[i].args(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", *expected[i].second}));
    // The value never enters the script text.
    EXPECT_EQ(calls[i].script.find("Brien"), std::string::npos);
  }
  if (scripts_change_path) {
    EXPECT_EQ(calls[0].var("CORVANE_PATH"), path_utf8(folder));
    EXPECT_EQ(calls[1].var("CORVANE_PATH"), path_utf8(folder));
  }
  EXPECT_EQ(calls.back().var("CORVANE_ENV_NAME"), "CLAUDE_CODE_GIT_BASH_PATH");
  EXPECT_EQ(calls.back().var("CORVANE_ENV_VALUE"), "C:\\x\\Git\\bin/bash.exe");
}

TEST_F(UserPath, FailuresAndTheLimit) {
  // The script runs of the Path where scripts change it, else of a user variable.
  const bool scripts_change_path = !platform::user_path_in_registry();
  const auto add = [&] { return scripts_change_path ? add_user_path("/x") : set_user_variable("A", "b"); };
  const auto remove = [&] { return scripts_change_path ? remove_user_path("/x") : set_user_variable("A", "b"); };
  powershell().answer({{"stderr", "  拒绝访问 \n"}, {"exit", 1}});
  EXPECT_EQ(add().error(), "拒绝访问");
  powershell().answer({{"exit", 2}});
  EXPECT_EQ(remove().error(), "");
  powershell().answer({{"sleep_ms", 5000}});
  settings().tools.user_env_script_limit = std::chrono::milliseconds(1000);
  EXPECT_EQ(add().error(), "命令执行超过 1 秒，已自动终止");
  // With no PowerShell at all the start fails (Windows falls back to the system's own).
  if (!platform::is_windows()) {
    fs::remove(powershell().path());
    auto missing = set_user_variable("A", "b");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("(os error"), std::string::npos) << missing.error();
  }
}

// The Path keeps its raw entries and its value kind; the rules of the entries stay.
TEST(UserPathScripts, ReadRawWriteBackWithKindAndAnnounce) {
  for (const std::string* script : {&add_user_path_script(), &remove_user_path_script()}) {
    EXPECT_NE(script->find("[Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames"), std::string::npos);
    EXPECT_NE(script->find("$key.GetValueKind('Path')"), std::string::npos);
    EXPECT_NE(script->find("$kind = [Microsoft.Win32.RegistryValueKind]::ExpandString"), std::string::npos);
    EXPECT_NE(script->find("$key.SetValue('Path', ($list -join ';'), $kind)"), std::string::npos);
    EXPECT_NE(script->find("SendMessageTimeout([IntPtr]0xffff, 0x1A, [UIntPtr]::Zero, 'Environment'"), std::string::npos);
    EXPECT_NE(script->find("$_.Trim().Length -gt 0"), std::string::npos);
    EXPECT_NE(script->find("TrimEnd('\\')"), std::string::npos);
    EXPECT_NE(script->find("OrdinalIgnoreCase"), std::string::npos);
    EXPECT_EQ(script->find("SetEnvironmentVariable"), std::string::npos);
  }
  // Adding writes only when no entry names the folder; removing always writes.
  EXPECT_NE(add_user_path_script().find("if (@($entries | Where-Object { & $named $_ }).Count -eq 0)"), std::string::npos);
  EXPECT_NE(remove_user_path_script().find("Write-UserPath @($entries | Where-Object { -not (& $named $_) })"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::tools
