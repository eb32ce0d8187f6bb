#include <gtest/gtest.h>

#include "desktop/desktop_code_seam.h"
#include "lib/app_identity.h"
#include "platform/os.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using testing::HeadlessApp;
using testing::TempEnv;
using testing::write_file;

constexpr const char* kPackage = "claude-code-2.1.295-win32-x64.exe.zst";

TEST(TestIdentity, NormalBuildRefusesTestPackages) {
  TempEnv env;
  write_file(env.root() / "res/test-packages" / kPackage, "x");
  HeadlessApp app({.resource_dir = env.root() / "res"});
  ASSERT_TRUE(app.ready());
  EXPECT_EQ(app_identifier(app.handle()), "com.corvane.desktop");
  EXPECT_FALSE(is_test_build(app.handle()));
  EXPECT_EQ(test_package_path(app.handle(), kPackage).error(), "本地测试资源仅供 Corvane 测试版使用。");
}

TEST(TestIdentity, OnlyTheExactIdentifierIsTheTestBuild) {
  for (const char* id : {"com.corvane.desktop.test2", "com.corvane.desktop.Test", "com.corvane.desktop.tes"}) {
    HeadlessApp app({.identifier = id});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app_identifier(app.handle()), id);
    EXPECT_FALSE(is_test_build(app.handle())) << id;
  }
}

TEST(TestIdentity, TestBuildFindsPackagesInItsResourceFolder) {
  TempEnv env;
  const auto res = env.root() / "res";
  HeadlessApp app({.identifier = "com.corvane.desktop.test", .resource_dir = res});
  ASSERT_TRUE(app.ready());
  ASSERT_TRUE(is_test_build(app.handle()));
  EXPECT_EQ(test_package_path(app.handle(), kPackage).error(), std::string("测试资源缺失：") + kPackage);

  write_file(res / "test-packages" / kPackage, "second");
  EXPECT_EQ(*test_package_path(app.handle(), kPackage), res / "test-packages" / kPackage);
  write_file(res / "resources/test-packages" / kPackage, "first");
  EXPECT_EQ(*test_package_path(app.handle(), kPackage), res / "resources/test-packages" / kPackage);

  // A folder of that name is not a package.
  std::filesystem::create_directories(res / "test-packages/other.zst");
  EXPECT_EQ(test_package_path(app.handle(), "other.zst").error(), "测试资源缺失：other.zst");
}

TEST(TestIdentity, ResourceFolderFailureAndDefault) {
  HeadlessApp failing({.identifier = "com.corvane.desktop.test", .resource_dir_failure = "no folder (os error 2)"});
  ASSERT_TRUE(failing.ready());
  EXPECT_EQ(test_package_path(failing.handle(), kPackage).error(), "读取测试资源目录失败：no folder (os error 2)");

  HeadlessApp plain;
  ASSERT_TRUE(plain.ready());
  auto dir = app_resource_dir(plain.handle());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, platform::current_executable().parent_path());
}

}  // namespace
}  // namespace corvane
