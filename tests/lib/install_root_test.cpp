// The install root: get_install_root / set_install_root through the dispatcher, and the
// readers other subsystems use (load_install_root, state_install_root).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "lib/common/path_utf8.h"
#include "lib/install_root.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using corvane::testing::HeadlessApp;
using corvane::testing::mode_of;
using corvane::testing::set_mode;
using corvane::testing::read_file;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;

class InstallRoot : public ::testing::Test {
 protected:
  fs::path file() const { return env.appdata() / "Corvane" / "install-root.txt"; }
  TempEnv env;
};

TEST_F(InstallRoot, TheFileSitsInTheProductFolderUnderRoaming) {
  auto path = install_root_file();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, file());
}

TEST_F(InstallRoot, NothingKnown) {
  HeadlessApp app;
  ASSERT_TRUE(app.ready());
  EXPECT_EQ(app.value("get_install_root"), json(nullptr));
  EXPECT_EQ(state_install_root(*app.handle().state), fs::path());
  EXPECT_FALSE(load_install_root().has_value());
  // Nothing was created by reading.
  EXPECT_FALSE(fs::exists(env.appdata() / "Corvane"));
}

TEST_F(InstallRoot, FileContentIsTrimmedAndUnusableContentCountsAsNone) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  /opt/tools\r\n", "/opt/tools"},
      {"\xE3\x80\x80/opt/全角\xE3\x80\x80\n", "/opt/全角"},  // ideographic spaces are white space too
      {"/opt/with inner space", "/opt/with inner space"},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {std::string("\xFF\xFE/\0o\0p\0t\0", 10), std::nullopt},  // UTF-16
      {"/opt/\xC3", std::nullopt},                               // cut UTF-8
      {std::string("/opt/x\0y", 8), std::nullopt},              // the file system would cut it at the NUL
      {"/opt/a\x01b", std::nullopt},
      {"/opt/a\xC2\x85" "b", std::nullopt},  // NEL, a C1 control character
  };
  for (const auto& [content, expected] : cases) {
    write_file(file(), content);
    auto loaded = load_install_root();
    ASSERT_EQ(loaded.has_value(), expected.has_value()) << content;
    if (expected) {
      EXPECT_EQ(path_utf8(*loaded), *expected);
    }
    HeadlessApp app;
    EXPECT_EQ(app.value("get_install_root"), expected ? json(*expected) : json(nullptr)) << content;
  }
}

TEST_F(InstallRoot, GetReadsTheFileEachTimeUntilAStateHoldsOne) {
  write_file(file(), "/first");
  HeadlessApp app;
  EXPECT_EQ(app.value("get_install_root"), "/first");
  write_file(file(), "/second");
  EXPECT_EQ(app.value("get_install_root"), "/second");  // get never stores what it read

  EXPECT_EQ(state_install_root(*app.handle().state), fs::path("/second"));  // now held
  write_file(file(), "/third");
  EXPECT_EQ(app.value("get_install_root"), "/second");
  EXPECT_EQ(state_install_root(*app.handle().state), fs::path("/second"));
  EXPECT_EQ(path_utf8(*load_install_root()), "/third");  // the file's readers see the edit
}

TEST_F(InstallRoot, StateRootIsReadAgainWhileNoneIsKnown) {
  HeadlessApp app;
  EXPECT_EQ(state_install_root(*app.handle().state), fs::path());
  write_file(file(), "/later");
  EXPECT_EQ(state_install_root(*app.handle().state), fs::path("/later"));
}

TEST_F(InstallRoot, SetTrimsCreatesWritesAndAnswersInOrder) {
  HeadlessApp app;
  const fs::path root = env.root() / "tools" / "deep";
  auto reply = app.call("set_install_root", {{"path", "  " + path_utf8(root) + " \n"}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"ok":true,"path":)" + json(path_utf8(root)).dump() + "}");
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(read_file(file()), path_utf8(root));  // no line break, no spaces
  EXPECT_EQ(app.value("get_install_root"), path_utf8(root));

  // After a restart the root comes from the file.
  app.stop();
  HeadlessApp again;
  EXPECT_EQ(again.value("get_install_root"), path_utf8(root));
}

// The tools under a root go onto the user's Path: a root the program makes (such as the
// default one on a drive root) is the user's alone whatever the umask, and so is every level
// above it that it makes (C:\AI\corvane-tools: C:\AI would pass on the drive root's "anyone
// may modify"); a folder that was already there keeps its mode.
TEST_F(InstallRoot, ANewRootIsTheUsersAlone) {
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  const fs::path existing = env.root() / "drives/C/mine";
  fs::create_directories(existing);
  set_mode(existing, 0755);
  struct Case {
    std::string path;
    fs::path folder;
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {path_utf8(env.root() / "drives/D/cvn"), env.root() / "drives/D/cvn", 0700},
      {path_utf8(env.root() / "drives/E/cvn") + "/", env.root() / "drives/E/cvn", 0700},
      {path_utf8(existing), existing, 0755},
      {path_utf8(env.root() / "drives/G/AI/corvane-tools"), env.root() / "drives/G/AI/corvane-tools", 0700},
      {path_utf8(existing / "two/levels"), existing / "two/levels", 0700},
  };
  HeadlessApp app;
  {
    testing::ScopedUmask umask(022);
    for (const auto& c : cases) {
      auto reply = app.call("set_install_root", {{"path", c.path}});
      EXPECT_TRUE(reply.ok) << c.path << ": " << reply.body;
      EXPECT_EQ(mode_of(c.folder), c.mode) << c.path;
    }
  }
  // The levels above a new root that the program made.
  EXPECT_EQ(mode_of(env.root() / "drives/D"), 0700u);
  EXPECT_EQ(mode_of(env.root() / "drives/G/AI"), 0700u);
  EXPECT_EQ(mode_of(existing / "two"), 0700u);
}

// The tools of a root go onto the user's Path, so a folder that another account could change
// is never taken: one of another account (made by it, whatever its mode), or one under a
// folder others may write, is refused and not saved. A folder of this account that others
// may write loses that access first (here: its group and other bits) and is taken.
TEST_F(InstallRoot, ARootOthersCouldChangeIsRefusedOrTightened) {
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  const fs::path open_parent = env.root() / "shared";
  fs::create_directories(open_parent / "inside");
  set_mode(open_parent, 0777);  // no sticky bit
  struct Case {
    const char* name;
    bool other_account;  // giving a folder away needs root
    fs::path root;
    void (*arrange)(const fs::path& root);
  };
  const std::vector<Case> cases = {
      {"another account's 0777 folder", true, env.root() / "drives/D/cvn",
       [](const fs::path& r) {
         fs::create_directories(r);
         set_mode(r, 0777);
         EXPECT_TRUE(testing::give_to_another_account(r));
       }},
      {"another account's 0700 folder", true, env.root() / "drives/E/cvn",
       [](const fs::path& r) {
         fs::create_directories(r);
         set_mode(r, 0700);
         EXPECT_TRUE(testing::give_to_another_account(r));
       }},
      {"an existing folder under a folder others may write", false, open_parent / "inside", [](const fs::path&) {}},
      {"a new folder under a folder others may write", false, open_parent / "new", [](const fs::path&) {}},
      {"new folders two deep under a folder others may write", false, open_parent / "made" / "tools", [](const fs::path&) {}},
      {"two new levels under a folder others may write", false, open_parent / "two/levels", [](const fs::path&) {}},
  };
  write_file(file(), "/earlier");
  HeadlessApp app;
  for (const auto& c : cases) {
    if (c.other_account && !testing::gives_other_owners()) continue;
    SCOPED_TRACE(c.name);
    c.arrange(c.root);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.error("set_install_root", {{"path", path_utf8(c.root)}}), kRootOpenToOthersText);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("安装目录不安全 " + path_utf8(c.root) + "："), std::string::npos) << said;
    EXPECT_EQ(read_file(file()), "/earlier");
    EXPECT_EQ(app.value("get_install_root"), "/earlier");
  }
  // The folders made for a refused root are gone again; those that were there stay.
  EXPECT_FALSE(fs::exists(open_parent / "new"));
  EXPECT_FALSE(fs::exists(open_parent / "made"));
  EXPECT_FALSE(fs::exists(open_parent / "two"));
  EXPECT_TRUE(fs::is_directory(open_parent / "inside"));

  const fs::path mine = env.root() / "drives/F/cvn";
  fs::create_directories(mine);
  write_file(mine / "NodeJS" / "node.exe", "keep");
  set_mode(mine, 0777);
  EXPECT_EQ(app.value("set_install_root", {{"path", path_utf8(mine)}})["path"], path_utf8(mine));
  EXPECT_EQ(mode_of(mine), 0700u);
  EXPECT_EQ(read_file(mine / "NodeJS" / "node.exe"), "keep");
  EXPECT_EQ(read_file(file()), path_utf8(mine));

  // A saved root that holds more than the program's own (chosen before such a folder was
  // refused) is judged as it stands: never tightened, and refused while others could change it.
  const fs::path theirs = env.root() / "drives/G/theirs";
  write_file(theirs / "keep.txt", "keep");
  set_mode(theirs, 0777);
  write_file(file(), path_utf8(theirs));
  app.stop();
  HeadlessApp later;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(later.error("install_tool", {{"id", "node"}, {"expectedVersion", nullptr}}), kForeignRootOpenToOthersText);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("安装目录不安全 " + path_utf8(theirs) + "："), std::string::npos) << said;
  EXPECT_EQ(mode_of(theirs), 0777u);
  EXPECT_EQ(read_file(theirs / "keep.txt"), "keep");
}

TEST_F(InstallRoot, EmptyPathIsRefused) {
  write_file(file(), "/old");
  HeadlessApp app;
  for (const char* path : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    EXPECT_EQ(app.error("set_install_root", {{"path", path}}), "安装路径不能为空") << path;
  }
  EXPECT_EQ(read_file(file()), "/old");
  EXPECT_EQ(app.value("get_install_root"), "/old");
  EXPECT_EQ(app.error("set_install_root", json::object()),
            "invalid args `path` for command `set_install_root`: command set_install_root missing required key path");
}

// Every byte of the tree under `dir`: relative path and content (folders marked as such).
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out[path_utf8(fs::relative(e.path(), dir))] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return out;
}

// An existing folder is taken when it holds only what the program puts in an install root (an
// earlier root with its tools' folders and an unfinished installation), and nothing in it is
// touched. One that holds anything else (the user's documents, another program's files) is
// someone else's: refused before anything in it or its access changes (on Windows a new list
// would pass down its whole tree), and not saved.
TEST_F(InstallRoot, SetOnAnExistingFolderTouchesNothingInIt) {
  const fs::path root = env.root() / "existing";
  write_file(root / "NodeJS" / "node.exe", "node");
  write_file(root / "npm-global" / "claude.cmd", "cmd");
  fs::create_directories(root / "Git.installing-42");
  const auto ours = tree(root);
  HeadlessApp app;
  EXPECT_EQ(app.value("set_install_root", {{"path", path_utf8(root)}})["path"], path_utf8(root));
  EXPECT_EQ(tree(root), ours);

  const fs::path theirs = env.root() / utf8_path("文档");
  write_file(theirs / "keep.txt", "keep");
  write_file(theirs / "Git" / "README", "theirs");
  const bool open = testing::opens_to_others();
  if (open) set_mode(theirs, 0777);  // the check of an own folder would take that access away
  const auto before = tree(theirs);
  EXPECT_EQ(app.error("set_install_root", {{"path", path_utf8(theirs)}}), root_not_ours_text("keep.txt"));
  EXPECT_EQ(app.error("set_install_root", {{"path", path_utf8(theirs) + "/"}}), root_not_ours_text("keep.txt"));
  EXPECT_EQ(tree(theirs), before);
  if (open) {
    EXPECT_EQ(mode_of(theirs), 0777u);
  }
  EXPECT_EQ(read_file(file()), path_utf8(root));
  EXPECT_EQ(app.value("get_install_root"), path_utf8(root));
}

TEST_F(InstallRoot, APathWithNulOrAControlCharacterIsRefusedBeforeAnythingIsCreated) {
  // The user's folder `x` beside the chosen path, with files in it.
  const fs::path dir = env.root() / "choice";
  write_file(dir / "x" / "notes.txt", "the user's own");
  write_file(dir / "x" / "sub" / "more.txt", "more");
  write_file(file(), "/earlier");
  const auto before = tree(dir);
  HeadlessApp app;
  const std::string base = path_utf8(dir) + "/";
  for (const std::string& path : {base + std::string("x\0y", 3), base + std::string("new\0", 4), base + "a\nb", base + "a\rb",
                                  base + "a\x1f" + "b", base + "a\x7f" + "b", base + "x\x01",
                                  base + "a\xC2\x80" + "b", base + "a\xC2\x9F"}) {
    EXPECT_EQ(app.error("set_install_root", {{"path", path}}), "无法创建安装目录：路径包含无效字符") << json(path);
  }
  EXPECT_EQ(tree(dir), before);
  EXPECT_EQ(read_file(file()), "/earlier");
  EXPECT_EQ(app.value("get_install_root"), "/earlier");
  // A tab inside the path is a control character too; blanks around it are trimmed first.
  EXPECT_EQ(app.error("set_install_root", {{"path", base + "a\tb"}}), "无法创建安装目录：路径包含无效字符");
  EXPECT_EQ(app.value("set_install_root", {{"path", "\t" + base + "ok\n"}})["path"], base + "ok");
}

// A relative path would name a folder under wherever the program happens to run: refused before
// anything is made there.
TEST_F(InstallRoot, ARelativePathIsRefusedAndMakesNothing) {
  const fs::path here = env.root() / "working";
  fs::create_directories(here);
  const fs::path before = fs::current_path();
  fs::current_path(here);
  write_file(file(), "/earlier");
  HeadlessApp app;
  for (const char* path : {"tools", "Corvane/tools", "./x", "../outside", "D:relative"}) {
    // "D:relative" is relative on both systems; Windows names its drive in the reason.
    const std::string error = app.error("set_install_root", {{"path", path}});
    if (platform::is_windows() && std::string(path) == "D:relative") {
      EXPECT_EQ(error.rfind("无法创建安装目录：D:relative 是相对于该盘当前目录的路径", 0), 0u) << error;
    } else {
      EXPECT_EQ(error, kRootNotAbsoluteText) << path;
    }
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(here));
  EXPECT_FALSE(fs::exists(env.root() / "outside"));
  EXPECT_EQ(read_file(file()), "/earlier");
  EXPECT_EQ(app.value("get_install_root"), "/earlier");
}

// A root that is not a whole path (on Windows also "C:tools", relative to the drive's current
// folder) or that the system cannot make (Windows' device names) is refused with the reason
// before anything is made; on Windows a last name's trailing dots and blanks are dropped as
// the system drops them, and the root is kept as the folder it made.
TEST_F(InstallRoot, PathsTheSystemWouldReadOtherwiseAreRefusedOrKeptAsMade) {
  write_file(file(), "/earlier");
  const fs::path dir = env.root() / "choice";
  fs::create_directories(dir);
  const std::string base = path_utf8(dir) + (platform::is_windows() ? "\\" : "/");
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> refused = {{"tools", "无法创建安装目录：请填写从盘符或根目录开始的完整路径"},
                               {"./cvn", "无法创建安装目录：请填写从盘符或根目录开始的完整路径"}};
  if (platform::is_windows()) {
    refused.push_back({"C:tools", "无法创建安装目录：C:tools 是相对于该盘当前目录的路径，请在盘符后加上 \\（如 C:\\tools）"});
    refused.push_back({"\\tools", "无法创建安装目录：请填写从盘符或根目录开始的完整路径"});
    for (const char* device : {"CON", "nul.txt", "Com1", "LPT9", "CON .d"}) {
      refused.push_back({base + device + "\\cvn", std::string("无法创建安装目录：「") + device + "」是 Windows 保留的设备名，不能用作文件夹名"});
    }
  }
  HeadlessApp app;
  for (const auto& c : refused) EXPECT_EQ(app.error("set_install_root", {{"path", c.path}}), c.error) << c.path;
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(read_file(file()), "/earlier");

  const std::string trailing = base + "cvn. .";
  const std::string kept = platform::is_windows() ? base + "cvn" : trailing;
  EXPECT_EQ(app.value("set_install_root", {{"path", trailing}})["path"], kept);
  EXPECT_EQ(read_file(file()), kept);
  EXPECT_TRUE(fs::is_directory(utf8_path(kept)));
}

TEST_F(InstallRoot, FailuresKeepTheEarlierRoot) {
  write_file(file(), "/old");
  write_file(env.root() / "blocker", "a file");
  HeadlessApp app;

  // The chosen folder cannot be created: a file stands where a folder is needed.
  const std::string error = app.error("set_install_root", {{"path", path_utf8(env.root() / "blocker" / "tools")}});
  EXPECT_EQ(error.rfind("无法创建安装目录：", 0), 0u) << error;
  EXPECT_NE(error.find("(os error "), std::string::npos) << error;
  EXPECT_EQ(read_file(file()), "/old");

  // A deeper level cannot be made (a name longer than the file system allows): the levels
  // made before it are gone again.
  const std::string too_long = app.error("set_install_root", {{"path", path_utf8(env.root() / "made/then" / std::string(300, 'x'))}});
  EXPECT_EQ(too_long.rfind("无法创建安装目录：", 0), 0u) << too_long;
  EXPECT_FALSE(fs::exists(env.root() / "made"));

  // The file cannot be written: a folder stands where install-root.txt belongs.
  fs::remove(file());
  fs::create_directories(file());
  const fs::path root = env.root() / "new-root";
  const std::string write_error = app.error("set_install_root", {{"path", path_utf8(root)}});
  EXPECT_EQ(write_error.rfind("保存安装路径失败：", 0), 0u) << write_error;
  EXPECT_TRUE(fs::is_directory(root));  // the install folder stays created
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(state_install_root(*app.handle().state), fs::path());  // AppState unchanged
}

TEST_F(InstallRoot, ProductFolderThatCannotBeCreated) {
  write_file(env.appdata() / "Corvane", "a file where the product folder belongs");
  HeadlessApp app;
  const fs::path root = env.root() / "root";
  const std::string error = app.error("set_install_root", {{"path", path_utf8(root)}});
  EXPECT_EQ(error.rfind("无法创建配置目录：", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(app.value("get_install_root"), json(nullptr));
}

TEST_F(InstallRoot, ASetRootWinsOverLaterFileEdits) {
  HeadlessApp app;
  const fs::path root = env.root() / "chosen";
  ASSERT_TRUE(app.call("set_install_root", {{"path", path_utf8(root)}}).ok);
  write_file(file(), "/edited/by/hand");
  EXPECT_EQ(app.value("get_install_root"), path_utf8(root));
  EXPECT_EQ(state_install_root(*app.handle().state), root);
  EXPECT_EQ(path_utf8(*load_install_root()), "/edited/by/hand");
}

}  // namespace
}  // namespace corvane
