// Finding Node.js 22: the version rule and the order of the candidates.
#include "mcp/node_requirement.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "support/file_mode.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using testing::Standin;

// The number is read after any leading v and an optional plus sign, up to the first character that
// is not a digit. Other text before it gives nothing, and so does 4294967296, which is 2^32 and
// one more than a 32-bit unsigned can hold.
TEST(NodeRequirement, MajorVersionRule) {
  const std::vector<std::pair<std::string, std::optional<unsigned>>> cases = {
      {"v22.0.0\n", 22u}, {"v21.7.3", 21u}, {"22", 22u}, {"vv22.1.0", 22u}, {"+23.1", 23u},
      {"", std::nullopt},  {"node v22", std::nullopt}, {"v4294967296.0", std::nullopt}, {"v.1", std::nullopt},
  };
  for (const auto& [output, major] : cases) EXPECT_EQ(node_major_version(output), major) << output;
}

nlohmann::json prints(const std::string& text, int exit = 0) {
  return {{"default", {{"stdout", text}, {"exit", exit}}}};
}

// Moves every place the search looks in, namely the drive root, Program Files, the local
// application data and the PATH, into the temporary folder, so a Node.js installed on the machine
// cannot change a result.
class NodeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().tools.drive_roots = {(env_.root() / "drive").string() + "/"};
    fs::create_directories(env_.root() / "drive");
    env_.set("ProgramFiles", (env_.root() / "pf").string());
    bin_ = env_.root() / "bin";
    env_.set("PATH", bin_.string());
    // The search path's where.exe, as a test places it: Windows' own search would find the
    // system's where.exe before any on the Path.
    settings().common.where_program = path_utf8(bin_ / "where.exe");
  }
  fs::path root_node() const { return env_.root() / "drive/cvn/NodeJS/node.exe"; }
  fs::path local_node() const { return env_.localappdata() / "Programs/nodejs/node.exe"; }
  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  fs::path bin_;
};

// Each candidate before the winner fails for a different reason: the drive root has version 21,
// and Program Files prints 22 but exits with 1. The local 22.3.0 then wins, and the newer 24 on
// the PATH is not even started.
TEST_F(NodeSearch, FirstPassingCandidateWinsAndPathComesLast) {
  auto old_root = Standin::place(root_node(), prints("v21.7.3"));
  auto failing = Standin::place(env_.root() / "pf/nodejs/node.exe", prints("v22.0.0", 1));
  auto local = Standin::place(local_node(), prints("v22.3.0"));
  auto where = Standin::place(bin_ / "where.exe", prints((bin_ / "node.exe").string()));
  auto on_path = Standin::place(bin_ / "node.exe", prints("v24.0.0"));
  auto found = require_node_22();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, local_node());
  // One call each proves that both were tried and turned down, not overlooked.
  EXPECT_EQ(old_root.call_count(), 1u);
  EXPECT_EQ(failing.call_count(), 1u);
  EXPECT_EQ(on_path.call_count(), 0u);
  EXPECT_EQ(local.calls().at(0).args(), std::vector<std::string>{"--version"});

  // Changing one answer at a time moves the search on: with version 20 here the PATH is used, and
  // once that one prints no version the search ends in the missing text.
  local.script(prints("v20.1.0"));
  auto on_the_path = require_node_22();
  ASSERT_TRUE(on_the_path) << on_the_path.error();
  EXPECT_EQ(*on_the_path, bin_ / "node.exe");
  on_path.script(prints("garbage"));
  auto none = require_node_22();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNodeMissingText);
}

// A folder stands where node.exe should be in one place and a link in the other. The link's target
// would pass with version 22, so its call count of 0 shows that the link was turned down before
// anything ran.
TEST_F(NodeSearch, FoldersAndLinksAreNotRun) {
  CORVANE_SKIP_WITHOUT_LINKS();
  fs::create_directories(root_node());
  auto real = Standin::place(env_.root() / "elsewhere/node.exe", prints("v22.0.0"));
  fs::create_directories(local_node().parent_path());
  fs::create_symlink(real.path(), local_node());
  auto none = require_node_22();
  ASSERT_FALSE(none);
  EXPECT_EQ(real.call_count(), 0u);
}

// A node.exe that another account could have planted, among the candidates or as where.exe's
// answer, is named on standard error and never run; the search goes on to a safe one.
TEST_F(NodeSearch, ProgramsOthersCouldPlantAreNotRun) {
  CORVANE_SKIP_WITHOUT_OWNERS();
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  // Both programs print a version that would pass, so only their ownership or folder can rule them
  // out: this file belongs to another account, and the one on the PATH lies in a folder open to
  // everyone.
  auto planted = Standin::place(root_node(), prints("v22.9.0"));
  ASSERT_TRUE(testing::give_to_another_account(root_node(), true));
  const fs::path open = env_.root() / "open/node.exe";
  auto on_path = Standin::place(open, prints("v23.0.0"));
  fs::permissions(open.parent_path(), fs::perms::all, fs::perm_options::replace);
  auto where = Standin::place(bin_ / "where.exe", prints(open.string()));
  ::testing::internal::CaptureStderr();
  auto none = require_node_22();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNodeMissingText);
  EXPECT_EQ(planted.call_count() + on_path.call_count(), 0u);
  // The message must name the full path, followed by a full-width colon; the reason after the
  // colon is left open.
  EXPECT_NE(said.find("检测跳过 " + root_node().string() + "："), std::string::npos) << said;
  EXPECT_NE(said.find("检测跳过 " + open.string() + "："), std::string::npos) << said;

  // The drive root still comes first in the order, so finding this one shows that a skipped
  // candidate does not end the search.
  auto safe = Standin::place(local_node(), prints("v22.3.0"));
  ::testing::internal::CaptureStderr();
  auto found = require_node_22();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, local_node());
  EXPECT_EQ(planted.call_count() + on_path.call_count(), 0u);
}

}  // namespace
}  // namespace corvane::mcp
