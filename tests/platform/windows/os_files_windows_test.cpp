// The Windows form of the owner and access rules of os_files_test.cpp (what may be run, private
// folders, the user's tool folders) against the system, in folders with Chinese names. Wine
// keeps no access lists and makes no links or junctions: the rules over descriptors and
// reparse attributes are pure functions tested in windows_security_test.cpp, and the cases
// here that need the real thing say so when they skip.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/windows/security.h"
#include "support/file_mode.h"
#include "support/temp_env.h"

namespace corvane::platform {
namespace {
namespace fs = std::filesystem;
using corvane::testing::mode_of;
using corvane::testing::TempEnv;
using corvane::testing::write_file;

// Whether this is Wine (its ntdll names its version), where some calls keep limits of their own.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  const FileInfo info = entry_info(p, ec);
  return !ec && info.folder && !info.link;
}

// A program of this account in its own folders may be run; a relative or missing one, or one
// behind a folder the system cannot describe, may not, and the reason names the path as
// UTF-8 text.
TEST(WindowsPlantedPrograms, OwnProgramsMayRunOthersNot) {
  TempEnv env;
  const fs::path base = env.root() / utf8_path("用户") / utf8_path("工具");
  write_file(base / "app/node.exe", "x");
  if (testing::keeps_owner_only_access()) {
    // Within a profile only the way below it is judged (the test's folder lies in the
    // machine's shared temporary folder, which others may write).
    const auto own = planted_program_risk(base / "app/node.exe", env.root());
    EXPECT_FALSE(own.has_value()) << own.value_or("");
    const auto bounded = planted_program_risk(base / "app/node.exe", env.root() / utf8_path("用户"));
    EXPECT_FALSE(bounded.has_value()) << bounded.value_or("");
  }
  const auto relative = planted_program_risk("relative\\node.exe", std::nullopt);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(*relative, "relative\\node.exe 不是绝对路径");
  const auto missing = planted_program_risk(base / utf8_path("app/缺少.exe"), std::nullopt);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("缺少.exe 无法检查：" + system_error_text(ERROR_FILE_NOT_FOUND)), std::string::npos) << *missing;
}

// The private folder is made with owner-only access; what stands at its name and is not this
// account's own private folder (a file, an open folder) is never used: a fresh one is made.
TEST(WindowsPrivateFolder, MadeOrFreshBesideWhatStandsThere) {
  TempEnv env;
  struct Case {
    const char* name;
    std::function<void(const fs::path& at)> place;
    bool reused;
    bool needs_open_folders;
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, true, false},
      {"own private folder", [](const fs::path& at) { ASSERT_FALSE(make_folder(at, 0700)); }, true, false},
      {"a file", [](const fs::path& at) { write_file(at, "x"); }, false, false},
      {"own open folder",
       [](const fs::path& at) {
         fs::create_directories(at);
         testing::set_mode(at, 0777);
       },
       false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_open_folders && !testing::opens_to_others()) continue;
    const fs::path parent = env.root() / utf8_path("共享" + std::to_string(n++));
    fs::create_directories(parent);
    c.place(parent / "corvane-logs");
    const auto got = private_folder(parent, "corvane-logs");
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got == parent / "corvane-logs", c.reused) << c.name << ": " << path_utf8(*got);
    EXPECT_TRUE(is_folder(*got)) << c.name;
    if (testing::keeps_owner_only_access()) {
      EXPECT_EQ(mode_of(*got), 0700u) << c.name;
    }
    if (!c.reused) {
      EXPECT_EQ(path_utf8(got->filename()).rfind("corvane-logs-", 0), 0u) << path_utf8(*got);
    }
  }
  EXPECT_FALSE(private_folder(env.root() / utf8_path("无") / utf8_path("此处"), "x"));

  const auto fresh = fresh_private_folder(env.root(), "corvane-新-");
  ASSERT_TRUE(fresh);
  const std::string name = path_utf8(fresh->filename());
  ASSERT_EQ(name.rfind("corvane-新-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("corvane-新-").size() + 32) << name;
  EXPECT_TRUE(is_folder(*fresh));
  EXPECT_NE(fresh_private_folder(env.root(), "corvane-新-"), fresh);
  EXPECT_FALSE(fresh_private_folder(env.root() / utf8_path("无"), "x"));
}

// A profile's folders are made (or kept) below the base; a file on the way fails with the
// path as UTF-8 text and the system's reason.
TEST(WindowsPrivateFolders, MadeBelowTheBaseOrRefusedAtAFile) {
  TempEnv env;
  const fs::path base = env.root() / utf8_path("本地");
  fs::create_directories(base);
  ASSERT_TRUE(make_private_folders(base, fs::path("Corvane") / utf8_path("网页") / "data").ok());
  for (const char* folder : {"Corvane", "Corvane/网页", "Corvane/网页/data"}) {
    const fs::path p = base / utf8_path(folder);
    EXPECT_TRUE(is_folder(p)) << folder;
    if (testing::keeps_owner_only_access()) {
      EXPECT_EQ(mode_of(p), 0700u) << folder;
    }
  }
  // Made again: nothing changes.
  EXPECT_TRUE(make_private_folders(base, fs::path("Corvane") / utf8_path("网页") / "data").ok());

  const fs::path blocked = env.root() / utf8_path("阻挡");
  write_file(blocked / utf8_path("Corvane/网页"), "x");
  const Status made = make_private_folders(blocked, fs::path("Corvane") / utf8_path("网页") / "data");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find(path_utf8(blocked / "Corvane" / utf8_path("网页"))), std::string::npos) << made.error();
}

// Whether others may read an entry decides whether the seam shows it private, as group and
// other read bits do here: a file or folder everyone may read, though nobody else may write to
// it, is open (0644, 0755); one only its owner and the system may use is private. The lists are
// given at creation, which Wine keeps too (it maps them to mode bits; a list set on an existing
// entry it accepts and replaces with one everyone may read).
TEST(WindowsFileModes, ReadRightsDecideWhetherPrivate) {
  TempEnv env;
  const std::string& user = win::current_user_sid();
  ASSERT_FALSE(user.empty());
  auto everyone_reads = [&](bool folder) {
    WindowsDescriptor d = owner_only_descriptor(user, folder);
    d.dacl.push_back(WindowsAce{true, "S-1-1-0", 0x001200A9 /* read and execute */, false, folder});
    return d;
  };
  struct Case {
    const char* name;
    WindowsDescriptor descriptor;
    bool folder;
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {"everyone may read the file", everyone_reads(false), false, 0644},
      {"everyone may read the folder", everyone_reads(true), true, 0755},
      {"owner-only file", owner_only_descriptor(user, false), false, 0600},
      {"owner-only folder", owner_only_descriptor(user, true), true, 0700},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path path = env.root() / utf8_path("读取权限" + std::to_string(n++));
    win::SecurityAttributes security(c.descriptor);
    ASSERT_NE(security.get(), nullptr) << c.name;
    if (c.folder) {
      ASSERT_TRUE(CreateDirectoryW(path.c_str(), security.get())) << c.name << ": " << GetLastError();
    } else {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name << ": " << GetLastError();
      CloseHandle(h);
    }
    EXPECT_EQ(mode_of(path), c.mode) << c.name << std::oct << " got 0" << mode_of(path);
    std::error_code ec;
    const FileInfo entry = entry_info(path, ec);
    ASSERT_FALSE(ec) << c.name;
    EXPECT_EQ(entry.permissions & 07777, c.mode) << c.name;
    EXPECT_TRUE(entry.owned_by_me) << c.name;
  }
}

// The tools' deep folders (a package's node_modules, an extension's files) lie past MAX_PATH:
// the seam makes, writes, reads, renames, describes and removes them there, handing the
// system the extended-length form. Windows without long paths switched on for programs needs
// it; Wine takes both forms, so here the test shows that the form given names the same
// entries, written with '/', "." and ".." as the program's own paths may be.
TEST(WindowsLongPaths, ADeepTreeIsMadeWrittenRenamedAndRemoved) {
  TempEnv env;
  const fs::path top = env.root() / utf8_path("深层工具");
  ASSERT_FALSE(make_folder(top, 0700));
  fs::path deep = top;
  for (int level = 0; deep.native().size() < 300; ++level) {
    deep /= utf8_path("node_modules-" + std::to_string(level) + "-包");
    ASSERT_FALSE(make_folder(deep, 0755)) << level;
    ASSERT_EQ(entry_kind(deep), EntryKind::folder) << level;
  }
  ASSERT_GT(deep.native().size(), 260u);
  std::error_code ec;
  auto write = [&](const fs::path& path, const std::string& text, unsigned mode) {
    File file = open_file(path, {OpenMode::create_new, false, mode}, ec);
    ASSERT_FALSE(ec) << io_error_text(ec);
    ASSERT_FALSE(write_all(file, text));
    ASSERT_FALSE(file.close());
  };
  auto read = [&](const fs::path& path) {
    File file = open_file(path, {OpenMode::read}, ec);
    EXPECT_FALSE(ec) << io_error_text(ec);
    char buf[64];
    const std::size_t n = read_some(file, buf, sizeof buf, ec);
    return std::string(buf, n);
  };
  const fs::path package = deep / utf8_path("包.json");
  write(package, "old", 0644);
  write(deep / "package.json.tmp", "new", 0600);
  EXPECT_EQ(mode_of(deep / "package.json.tmp"), 0600u);
  ASSERT_FALSE(set_permissions(package, 0444));  // replaced even when read-only
  ASSERT_FALSE(rename_replacing(deep / "package.json.tmp", package));
  EXPECT_EQ(read(package), "new");
  EXPECT_EQ(entry_kind(deep / "package.json.tmp"), EntryKind::missing);

  // The same entries named with '/', "." and ".." (forward slashes and relative names mean
  // nothing in the extended form: the seam resolves them first).
  const fs::path winding = utf8_path(path_utf8(deep) + "/./gone/../" + path_utf8(utf8_path("包.json")));
  const FileInfo info = path_info(winding, ec);
  ASSERT_FALSE(ec) << io_error_text(ec);
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(info.size, 3u);
  const fs::path moved = deep.parent_path() / "moved";
  ASSERT_FALSE(rename_no_replace(utf8_path(path_utf8(deep) + "/../" + path_utf8(deep.filename())), moved));
  EXPECT_EQ(entry_kind(deep), EntryKind::missing);
  EXPECT_EQ(read(moved / utf8_path("包.json")), "new");
  write(deep.parent_path() / "other", "x", 0644);
  EXPECT_TRUE(is_already_there(rename_no_replace(deep.parent_path() / "other", moved)));
  const fs::path real = real_path(moved / utf8_path("包.json"), ec);
  if (ec.value() == ERROR_MORE_DATA && under_wine()) {
    // Wine's GetFinalPathNameByHandleW names no path past MAX_PATH (it reads the name into a
    // buffer of that size): the final path of a deep entry is read on Windows only.
    std::cout << "[ NOTE     ] real_path past MAX_PATH not checked: Wine names no final path that long\n";
  } else {
    ASSERT_FALSE(ec) << io_error_text(ec);
    EXPECT_EQ(path_utf8(real.filename()), "包.json");
    EXPECT_FALSE(path_utf8(real).starts_with("\\\\?\\")) << path_utf8(real);
  }
  if (const auto linked = hard_link(moved / utf8_path("包.json"), moved / "second-name.json"); !links_unsupported(linked)) {
    ASSERT_FALSE(linked) << io_error_text(linked);
    EXPECT_EQ(read(moved / "second-name.json"), "new");
    ASSERT_FALSE(remove_file(moved / "second-name.json"));
  }

  ASSERT_FALSE(remove_tree(top));
  EXPECT_EQ(entry_kind(top), EntryKind::missing);
}

// The user's tool folder is made once; one already there is left, a file there is refused.
TEST(WindowsToolFolder, CreatedOnceAndNeverAFile) {
  TempEnv env;
  const fs::path folder = env.root() / utf8_path("工具");
  ASSERT_TRUE(create_tool_folder(folder).ok());
  EXPECT_TRUE(is_folder(folder));
  write_file(folder / "keep.txt", "keep");
  EXPECT_TRUE(create_tool_folder(folder).ok());
  EXPECT_EQ(testing::read_file(folder / "keep.txt"), "keep");
  write_file(env.root() / utf8_path("文件"), "x");
  const Status refused = create_tool_folder(env.root() / utf8_path("文件"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), system_error_text(ERROR_DIRECTORY));
  const Status no_parent = create_tool_folder(env.root() / utf8_path("无") / utf8_path("工具"));
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error(), io_error_text(std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())));
}

// Only a regular file's bytes are read; a folder or a missing path gives none.
TEST(WindowsRegularFiles, ReadWithoutFollowingAndNothingElse) {
  TempEnv env;
  write_file(env.root() / utf8_path("配置.json"), std::string("{\"a\":1}\0\xFF", 9));
  EXPECT_EQ(read_regular_file_no_follow(env.root() / utf8_path("配置.json")), std::string("{\"a\":1}\0\xFF", 9));
  fs::create_directories(env.root() / utf8_path("目录"));
  EXPECT_EQ(read_regular_file_no_follow(env.root() / utf8_path("目录")), std::nullopt);
  EXPECT_EQ(read_regular_file_no_follow(env.root() / utf8_path("缺少")), std::nullopt);
  EXPECT_TRUE(make_executable(env.root() / utf8_path("配置.json")).ok());  // nothing to do on Windows
}

// The identity without the owner names the same file, size and times as the full look, tells
// a replacement and a rewrite apart from the file before, and fails on a missing one.
TEST(WindowsFileIdentity, SameFileAsTheFullLookWithoutTheOwner) {
  TempEnv env;
  const fs::path file = env.root() / utf8_path("路由.json");
  write_file(file, "{\"a\":1}");
  std::error_code ec;
  const FileInfo full = path_info(file, ec);
  ASSERT_FALSE(ec) << io_error_text(ec);
  const FileInfo quick = path_identity(file, ec);
  ASSERT_FALSE(ec) << io_error_text(ec);
  EXPECT_TRUE(quick.regular);
  EXPECT_EQ(quick.device, full.device);
  EXPECT_EQ(quick.file_id, full.file_id);
  EXPECT_EQ(quick.size, full.size);
  EXPECT_EQ(quick.modified_ns, full.modified_ns);
  EXPECT_EQ(quick.changed_ns, full.changed_ns);
  EXPECT_FALSE(quick.owned_by_me);
  EXPECT_EQ(quick.permissions, 0u);

  const fs::path next = env.root() / utf8_path("新.json");
  write_file(next, "{\"a\":22}");
  ASSERT_FALSE(rename_replacing(next, file));
  const FileInfo replaced = path_identity(file, ec);
  ASSERT_FALSE(ec) << io_error_text(ec);
  EXPECT_TRUE(replaced.file_id != quick.file_id || replaced.size != quick.size);

  (void)path_identity(env.root() / utf8_path("缺少.json"), ec);
  EXPECT_TRUE(is_not_found(ec)) << io_error_text(ec);
}

// A C library error reads as Windows shows that failure: its own code and text.
TEST(WindowsSystem, CLibraryErrorsReadAsTheSystemsOwn) {
  struct Case {
    std::errc error;
    DWORD code;
  };
  for (const Case& c : {Case{std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
                        Case{std::errc::permission_denied, ERROR_ACCESS_DENIED},
                        Case{std::errc::file_exists, ERROR_ALREADY_EXISTS},
                        Case{std::errc::not_a_directory, ERROR_DIRECTORY},
                        Case{std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
                        Case{std::errc::no_space_on_device, ERROR_DISK_FULL}}) {
    const std::string want =
        system_error_text(static_cast<int>(c.code)) + " (os error " + std::to_string(c.code) + ")";
    EXPECT_EQ(io_error_text(static_cast<int>(c.error)), want) << c.code;
    EXPECT_EQ(io_error_text(std::make_error_code(c.error)), want) << c.code;
  }
  // One without a match keeps its number and the C library's text.
  EXPECT_EQ(io_error_text(EDOM), std::generic_category().message(EDOM) + " (os error " + std::to_string(EDOM) + ")");
}

}  // namespace
}  // namespace corvane::platform
