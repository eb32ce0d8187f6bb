// Whether the self-update reaches the running copy, and the notice the dialog shows when not.
#include "tools/installed_copy.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;

TEST(OtherCopyNotice, TheUpdateOfAnotherFolderIsToldAndTheInstalledCopyIsNot) {
  struct Case {
    const char* name;
    platform::InstallRecord record;
    const char* running;
    const char* notice;  // exact text, or null for none
  };
  const Case cases[] = {
      {"no records kept here", {false, fs::path("/opt/Corvane")}, "/home/u/Corvane", nullptr},
      {"the installed copy", {true, fs::path("/opt/Corvane")}, "/opt/Corvane", nullptr},
      {"names differ in case and a trailing separator only", {true, fs::path("/OPT/corvane/")}, "/opt/Corvane", nullptr},
      {"another folder",
       {true, utf8_path("/opt/应用/Corvane")},
       "/home/u/便携/Corvane",
       "当前运行的 Corvane（/home/u/便携/Corvane）不是已安装的那一份。更新会安装到 /opt/应用/Corvane，"
       "完成后启动的是那里的 Corvane，当前这份不会被更新。"},
      {"no entry: a portable copy",
       {true, std::nullopt},
       "/home/u/Corvane",
       "当前运行的 Corvane（/home/u/Corvane）是便携版，这台电脑上没有 Corvane 的安装记录。更新会另外安装一份 Corvane，"
       "完成后启动的是新安装的那一份，当前这份不会被更新。"},
  };
  for (const auto& c : cases) {
    const auto notice = other_copy_notice(c.record, utf8_path(c.running));
    if (c.notice == nullptr) {
      EXPECT_FALSE(notice.has_value()) << c.name << ": " << notice.value_or("");
    } else {
      ASSERT_TRUE(notice.has_value()) << c.name;
      EXPECT_EQ(*notice, c.notice) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::tools
