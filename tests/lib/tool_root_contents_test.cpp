// What counts as the program's own in an install root, on fixed listings.
#include "lib/tool_root_contents.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Each row hands stranger_in_tool_root a fixed listing and names the one entry it must report, or
// nullopt when nothing in the listing is foreign. No folder is read, so the rows are independent
// of the machine and of each other.
TEST(ToolRootContents, OnlyWhatTheProgramPutsThereIsItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::optional<std::string> stranger;
  };
  // Names are matched whole: "NodeJS2" is foreign although it begins with a tool's name, and a
  // ".installing-" sibling needs its number. The last row lists "zeta" before "alpha" and expects
  // "alpha", so the answer does not depend on listing order.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"the tools' folders",
       {"NodeJS", "Git", "VSCode", "Tools", "npm-global", "CC Switch", "Clash Verge"},
       std::nullopt},
      {"in another case, as Windows names them alike", {"nodejs", "GIT", "Vscode", "NPM-GLOBAL"}, std::nullopt},
      {"installations in progress and their backups",
       {"NodeJS.installing-4242", "Git.installing-4242-1700000000", "VSCode.previous-77", "Git.previous-9-1"},
       std::nullopt},
      {"what Explorer leaves", {"desktop.ini", "Thumbs.db", "NodeJS"}, std::nullopt},
      {"a file of the user's", {"NodeJS", "notes.txt"}, "notes.txt"},
      {"a drive's root", {"$RECYCLE.BIN", "System Volume Information", "Git"}, "$RECYCLE.BIN"},
      {"another program's folder", {"bin", "lib", "node_modules"}, "bin"},
      {"a name that only begins like a tool's", {"NodeJS2"}, "NodeJS2"},
      {"a sibling without its number", {"NodeJS.installing-"}, "NodeJS.installing-"},
      {"another infix", {"Git.backup-1"}, "Git.backup-1"},
      {"a Chinese name", {"Git", "我的文档"}, "我的文档"},
      {"the first in byte order", {"zeta", "Git", "alpha"}, "alpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(stranger_in_tool_root(c.entries), c.stranger) << c.name;
}

}  // namespace
}  // namespace corvane
