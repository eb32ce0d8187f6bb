// The user Path: the entry rules, and on Windows the registry value itself (its kind, its raw
// entries) with the broadcast that running programs see.
#include "tools/user_environment.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "build_paths.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "platform/process.h"
#include "platform/user_path.h"
#include "support/temp_env.h"
#include "tools/installer_support.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using platform::UserPathValue;

TEST(UserPathRules, AddingAndRemovingEntries) {
  struct Case {
    const char* path;
    const char* folder;
    std::optional<std::string> added;  // none: an entry names the folder, nothing is written
    std::string removed;
  };
  const Case cases[] = {
      {"", "C:\\T\\NodeJS", "C:\\T\\NodeJS", ""},
      {"C:\\A;C:\\B", "C:\\T", "C:\\A;C:\\B;C:\\T", "C:\\A;C:\\B"},
      // Same folder: case and trailing backslashes on either side do not count.
      {"C:\\A;c:\\t\\nodejs\\\\;C:\\B", "C:\\T\\NodeJS", std::nullopt, "C:\\A;C:\\B"},
      {"C:\\A;C:\\T", "C:\\T\\", std::nullopt, "C:\\A"},
      // Every entry naming it goes; empty and blank entries are dropped whenever it is written.
      {"C:\\T;;  ;C:\\A;\tC:\\Keep ;C:\\t\\", "C:\\T", std::nullopt, "C:\\A;\tC:\\Keep "},
      {";C:\\A; ;", "C:\\T", "C:\\A;C:\\T", "C:\\A"},
      // Other entries stay exactly as written: variables unexpanded, blanks kept.
      {"%USERPROFILE%\\bin; C:\\A", "%USERPROFILE%\\BIN\\", std::nullopt, " C:\\A"},
      {"C:\\工具\\NodeJS", "C:\\工具\\nodejs", std::nullopt, ""},
      {"C:\\工具", "C:\\工具\\NodeJS", "C:\\工具;C:\\工具\\NodeJS", "C:\\工具"},
      // A blank around the folder makes another entry; a prefix is another folder.
      {" C:\\T", "C:\\T", " C:\\T;C:\\T", " C:\\T"},
      {"C:\\T\\NodeJS2", "C:\\T\\NodeJS", "C:\\T\\NodeJS2;C:\\T\\NodeJS", "C:\\T\\NodeJS2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " | " + c.folder);
    EXPECT_EQ(path_with_entry(c.path, c.folder), c.added);
    EXPECT_EQ(path_without_entry(c.path, c.folder), c.removed);
  }
}

// On Windows the value itself, in a key of the test's own under HKCU\Software.
class UserPathRegistry : public test::InstallerTest {
 protected:
  void SetUp() override {
    if (!platform::user_path_in_registry()) GTEST_SKIP() << "only Windows keeps the user Path in a registry";
  }
  const std::string& key() const { return settings().tools.user_path_key; }
  UserPathValue value() const {
    auto v = platform::read_user_path(key());
    EXPECT_TRUE(v.ok()) << v.error();
    return v ? *v : UserPathValue{"(unreadable)", false};
  }
  // The system's own reg.exe on the value: its type and data as it lists them.
  std::string reg(const std::vector<std::string>& args) const {
    const auto system = platform::system_folder();
    EXPECT_TRUE(system.has_value());
    if (!system) return "";
    auto run = run_command_with_timeout(*system / "reg.exe", args, std::chrono::seconds(60));
    EXPECT_TRUE(run.ok()) << run.error();
    if (!run) return "";
    return output_text(run.value()).out;
  }
  std::string reg_query() const { return reg({"query", "HKCU\\" + key(), "/v", "Path"}); }
};

TEST_F(UserPathRegistry, ANewValueIsExpandableAndReadsBack) {
  EXPECT_EQ(value(), (UserPathValue{"", true}));  // no key yet
  const fs::path folder = utf8_path("C:\\用户工具\\NodeJS");
  ASSERT_TRUE(add_user_path(folder).ok());
  EXPECT_EQ(value(), (UserPathValue{"C:\\用户工具\\NodeJS", true}));
  EXPECT_NE(reg_query().find("REG_EXPAND_SZ"), std::string::npos) << reg_query();
  // Adding it again writes nothing; removing it leaves an empty value of the same kind.
  ASSERT_TRUE(add_user_path(utf8_path("c:\\用户工具\\nodejs\\")).ok());
  EXPECT_EQ(value().text, "C:\\用户工具\\NodeJS");
  ASSERT_TRUE(remove_user_path(folder).ok());
  EXPECT_EQ(value(), (UserPathValue{"", true}));
  EXPECT_NE(reg_query().find("REG_EXPAND_SZ"), std::string::npos) << reg_query();
}

TEST_F(UserPathRegistry, KeepsItsKindAndUnexpandedEntries) {
  for (const bool expandable : {false, true}) {
    SCOPED_TRACE(expandable);
    ASSERT_TRUE(platform::write_user_path(key(), {"%SystemRoot%\\bin; ;C:\\Old\\;%LOCALAPPDATA%\\x", expandable}).ok());
    // An entry names it already: nothing is written, the blank entry stays.
    ASSERT_TRUE(add_user_path("C:\\old").ok());
    EXPECT_EQ(value(), (UserPathValue{"%SystemRoot%\\bin; ;C:\\Old\\;%LOCALAPPDATA%\\x", expandable}));
    ASSERT_TRUE(add_user_path(utf8_path("D:\\工具\\Git\\cmd")).ok());
    EXPECT_EQ(value(), (UserPathValue{"%SystemRoot%\\bin;C:\\Old\\;%LOCALAPPDATA%\\x;D:\\工具\\Git\\cmd", expandable}));
    ASSERT_TRUE(remove_user_path("c:\\OLD").ok());
    EXPECT_EQ(value(), (UserPathValue{"%SystemRoot%\\bin;%LOCALAPPDATA%\\x;D:\\工具\\Git\\cmd", expandable}));
    // The system's own reader sees the same kind and the variables unexpanded.
    const std::string listed = reg_query();
    EXPECT_NE(listed.find(expandable ? "REG_EXPAND_SZ" : "REG_SZ"), std::string::npos) << listed;
    if (!expandable) EXPECT_EQ(listed.find("REG_EXPAND_SZ"), std::string::npos) << listed;
    EXPECT_NE(listed.find("%SystemRoot%\\bin;%LOCALAPPDATA%\\x;"), std::string::npos) << listed;
  }
  // No PowerShell is asked.
  EXPECT_TRUE(runs_of("corvane-user-path-add").empty());
  EXPECT_TRUE(runs_of("corvane-user-path-remove").empty());
}

TEST_F(UserPathRegistry, AValueOfAnotherKindIsLeftAlone) {
  reg({"add", "HKCU\\" + key(), "/v", "Path", "/t", "REG_DWORD", "/d", "7", "/f"});
  ASSERT_NE(reg_query().find("REG_DWORD"), std::string::npos) << reg_query();
  const Status added = add_user_path("C:\\T");
  ASSERT_FALSE(added.ok());
  EXPECT_TRUE(added.error().starts_with("无法读取用户 Path：")) << added.error();
  EXPECT_FALSE(remove_user_path("C:\\T").ok());
  EXPECT_NE(reg_query().find("REG_DWORD"), std::string::npos) << reg_query();
}

// A running program's top-level window hears of the change.
TEST_F(UserPathRegistry, TheChangeIsBroadcast) {
  const fs::path ready = env_.root() / "listener.ready";
  const fs::path heard = env_.root() / "listener.heard";
  platform::SpawnSpec spec;
  spec.program = CORVANE_SETTING_CHANGE_LISTENER;
  spec.args = {path_utf8(ready), path_utf8(heard)};
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  platform::ChildProcess listener;
  ASSERT_FALSE(platform::spawn(spec, listener)) << "the listener cannot start";
  std::optional<std::uint32_t> ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(ready) && !ended && std::chrono::steady_clock::now() < deadline) {
    (void)platform::try_wait(listener, ended);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(ready)) << "the listener did not start listening (ended: " << (ended ? std::to_string(*ended) : "no")
                                 << ")";
  ASSERT_TRUE(add_user_path("C:\\T").ok());
  std::uint32_t code = 1;
  ASSERT_FALSE(platform::wait(listener, code));  // the listener gives up by itself after 60 s
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(fs::exists(heard));
  EXPECT_EQ(corvane::testing::read_file(heard), "Environment");
}

}  // namespace
}  // namespace corvane::tools
