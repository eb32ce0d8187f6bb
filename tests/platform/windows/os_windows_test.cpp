// The Windows forms of the platform layer against the real system (run under Wine in CI).
// Wine keeps no access lists and makes no links: those rules are tested as pure functions in
// windows_security_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "lib/common/io_error.h"
#include "platform/files.h"
#include "platform/install_record.h"
#include "platform/os.h"
#include "platform/windows/utf16.h"
#include "support/temp_env.h"

namespace corvane::platform {
namespace {
namespace fs = std::filesystem;
using corvane::testing::TempEnv;

std::string read_all(const fs::path& path) {
  std::error_code ec;
  File file = open_file(path, {}, ec);
  EXPECT_FALSE(ec) << path.string();
  std::string out;
  char buf[256];
  for (;;) {
    const std::size_t n = read_some(file, buf, sizeof buf, ec);
    if (ec || n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_new(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  File file = open_file(path, {OpenMode::create_new}, ec);
  ASSERT_FALSE(ec) << path.string() << ": " << io_error_text(ec);
  ASSERT_FALSE(write_all(file, bytes));
  ASSERT_FALSE(flush_to_disk(file));
  ASSERT_FALSE(file.close());
}

// A mutex held by another thread is held for us, as one held by another process is; released
// or abandoned, it is free again (and testing it never keeps it).
TEST(WindowsNamedMutex, HeldReleasedAndAbandoned) {
  const std::string name = "Global\\CorvaneTest-" + std::to_string(process_id()) + "-held";
  EXPECT_FALSE(named_mutex_held(name));  // none of that name

  std::promise<void> taken;
  std::promise<void> release;
  std::thread owner([&] {
    HANDLE h = CreateMutexW(nullptr, TRUE, win::widen(name).c_str());
    taken.set_value();
    release.get_future().wait();
    ReleaseMutex(h);
    CloseHandle(h);
  });
  taken.get_future().wait();
  EXPECT_TRUE(named_mutex_held(name));
  EXPECT_TRUE(named_mutex_held(name));  // testing did not take it
  release.set_value();
  owner.join();

  HANDLE kept = CreateMutexW(nullptr, FALSE, win::widen(name).c_str());  // keeps the name alive
  std::thread abandoner([&] {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, win::widen(name).c_str());
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);  // exits holding it
  });
  abandoner.join();
  EXPECT_FALSE(named_mutex_held(name));
  EXPECT_FALSE(named_mutex_held(name));
  CloseHandle(kept);
}

// A mutex this account may not open (as another account's own list refuses us) is another
// account's; one of our own threads holds it for this account.
TEST(WindowsNamedMutex, TellsAnotherAccountsFromOurOwn) {
  const std::string name = "Global\\CorvaneTest-" + std::to_string(process_id()) + "-foreign";
  EXPECT_EQ(named_mutex_holder(name), MutexHolder::Nobody);
  SECURITY_DESCRIPTOR nobody{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
  ACL empty{};
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &nobody, FALSE};
  HANDLE foreign = CreateMutexW(&attributes, FALSE, win::widen(name).c_str());
  ASSERT_NE(foreign, nullptr);
  if (HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, win::widen(name).c_str())) {
    CloseHandle(opened);
    CloseHandle(foreign);
    GTEST_SKIP() << "this system opens a mutex whose access list admits nobody (Wine keeps no access lists on "
                    "kernel objects); Windows refuses it as it refuses another account's";
  }
  EXPECT_EQ(named_mutex_holder(name), MutexHolder::AnotherAccount);
  EXPECT_TRUE(named_mutex_held(name));
  CloseHandle(foreign);
  EXPECT_EQ(named_mutex_holder(name), MutexHolder::Nobody);
}

TEST(WindowsFiles, RenamesLinksAndPositionalReads) {
  TempEnv env;
  const fs::path dir = env.root() / "文件";
  ASSERT_FALSE(make_folder(dir, 0700));
  EXPECT_TRUE(is_already_there(make_folder(dir, 0700)));
  const fs::path a = dir / "a.txt";
  const fs::path b = dir / "b.txt";
  write_new(a, "first");
  write_new(b, "second");

  std::error_code ec;
  open_file(a, {OpenMode::create_new}, ec);
  EXPECT_TRUE(is_already_there(ec)) << io_error_text(ec);
  open_file(dir / "missing", {}, ec);
  EXPECT_TRUE(is_not_found(ec));
  EXPECT_TRUE(is_not_found(remove_file(dir / "missing")));

  EXPECT_TRUE(is_already_there(rename_no_replace(a, b)));
  EXPECT_EQ(read_all(b), "second");
  ASSERT_FALSE(rename_replacing(a, b));
  EXPECT_EQ(read_all(b), "first");
  EXPECT_TRUE(is_not_found(rename_no_replace(a, dir / "c.txt")));

  const fs::path second_name = dir / "b-link.txt";
  ASSERT_FALSE(hard_link(b, second_name));
  EXPECT_TRUE(is_already_there(hard_link(b, second_name)));
  EXPECT_EQ(read_all(second_name), "first");
  const FileInfo one = path_info(b, ec);
  const FileInfo two = path_info(second_name, ec);
  EXPECT_EQ(one.file_id, two.file_id);
  EXPECT_EQ(one.size, 5u);
  // Times count from 1970, as the POSIX form's do: the file was written a moment ago.
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::llabs(one.modified_ns - now_ns), 3'600'000'000'000LL) << one.modified_ns;
  EXPECT_LT(std::llabs(one.changed_ns - now_ns), 3'600'000'000'000LL) << one.changed_ns;

  File file = open_file(b, {OpenMode::read, false}, ec);
  ASSERT_FALSE(ec);
  char got[3] = {};
  EXPECT_EQ(read_at(file, 2, got, 3, ec), 3u);
  EXPECT_EQ(std::string(got, 3), "rst");
  EXPECT_EQ(read_at(file, 5, got, 3, ec), 0u);
  EXPECT_FALSE(ec);
  const FileInfo info = file_info(file, ec);
  EXPECT_TRUE(info.regular);
  EXPECT_FALSE(info.link);
  file.close();

  ASSERT_FALSE(set_permissions(b, 0400));
  EXPECT_EQ(path_info(b, ec).permissions & 0200, 0u);
  ASSERT_FALSE(remove_file(b));  // a read-only file is removed as unlink removes one
  EXPECT_TRUE(is_not_found(remove_file(b)));
}

TEST(WindowsSystem, ErrorTextsExecutableAndEnvironment) {
  const std::string text = system_error_text(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '.');
  EXPECT_EQ(io_error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())), text + " (os error 2)");

  const fs::path exe = current_executable();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.extension(), ".exe");
  auto dir = current_executable_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, exe.parent_path());

  set_env("CORVANE_TEST_变量", "值 1");
  EXPECT_EQ(env("CORVANE_TEST_变量"), "值 1");
  set_env("CORVANE_TEST_变量", "");
  EXPECT_EQ(env("CORVANE_TEST_变量"), "");
  unset_env("CORVANE_TEST_变量");
  EXPECT_EQ(env("CORVANE_TEST_变量"), std::nullopt);
  EXPECT_EQ(path_list_separator(), ';');
  EXPECT_TRUE(known_folder(KnownFolder::ProgramData).has_value());
}

// The installer's uninstall entry: its InstallLocation as written (NSIS's WriteRegStr, REG_SZ).
TEST(InstallRecord, TheUninstallEntrysLocationIsRead) {
  const std::wstring key = L"Software\\CorvaneTests\\Uninstall-" + std::to_wstring(GetCurrentProcessId());
  const std::string key_utf8 = win::narrow(key);
  InstallRecord missing = read_install_record(key_utf8);
  EXPECT_TRUE(missing.kept);
  EXPECT_FALSE(missing.location.has_value());

  const std::wstring folder = L"C:\\Users\\张三\\AppData\\Local\\Programs\\Corvane";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", REG_SZ, folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  InstallRecord found = read_install_record(key_utf8);
  ASSERT_TRUE(found.location.has_value());
  EXPECT_EQ(found.location->wstring(), folder);

  // An entry without the value reads as no location.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation");
  EXPECT_FALSE(read_install_record(key_utf8).location.has_value());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
}  // namespace corvane::platform
