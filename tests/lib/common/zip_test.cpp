#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "lib/common/zip_names.h"
#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using testing::patch_bytes;
using testing::read_file;
using testing::TempEnv;
using testing::write_file;
using testing::write_zip;
using testing::zip_bytes;
using testing::ZipFixtureEntry;

TEST(ZipNames, SafeEntryPaths) {
  struct Case {
    std::string stored;
    std::optional<std::string> resolved;  // ParentSteps::ResolveInside
    std::optional<std::string> strict;    // ParentSteps::Refuse
    bool folder = false;
  };
  const Case cases[] = {
      {"top/a.txt", "top/a.txt", "top/a.txt"},
      {"top\\s\\d", "top/s/d", "top/s/d"},
      {"./a//b/", "a/b", "a/b", true},
      {"a\\", "a", "a", true},
      {"top/a/../b", "top/b", std::nullopt},
      {"top/../x", "x", std::nullopt},
      {"a/..", std::nullopt, std::nullopt},
      {"../e", std::nullopt, std::nullopt},
      {"top\\..\\..\\e", std::nullopt, std::nullopt},
      {"/e", std::nullopt, std::nullopt},
      {"\\e", std::nullopt, std::nullopt},
      {"C:\\e", std::nullopt, std::nullopt},
      {"c:e", std::nullopt, std::nullopt},
      {"top/C:/e", std::nullopt, std::nullopt},
      {"top/file.txt:stream", std::nullopt, std::nullopt},
      {std::string("a\0b", 3), std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"./", std::nullopt, std::nullopt},
      // Names Windows would not keep as stored skip the entry in every build.
      {"top/CON", std::nullopt, std::nullopt},
      {"top/nul.txt/x", std::nullopt, std::nullopt},
      {"top/a./b", std::nullopt, std::nullopt},
      {"top/b ", std::nullopt, std::nullopt},
      {"top/what?.txt", std::nullopt, std::nullopt},
      {"top/console/con.d", std::nullopt, std::nullopt},
      {"top/console/a.b", "top/console/a.b", "top/console/a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    for (auto [rule, want] : {std::pair{ParentSteps::ResolveInside, c.resolved}, std::pair{ParentSteps::Refuse, c.strict}}) {
      auto p = safe_entry_path(c.stored, rule);
      ASSERT_EQ(p.has_value(), want.has_value());
      if (p) {
        EXPECT_EQ(p->relative, *want);
        EXPECT_EQ(p->folder, c.folder);
      }
    }
  }
  EXPECT_EQ(without_top_folder({"top/a/b", false})->relative, "a/b");
  EXPECT_FALSE(without_top_folder({"top", true}).has_value());
}

TEST(ZipNames, WhatWindowsKeepsAsStored) {
  for (const char* kept : {"a", "a.b", "CONSOLE", "con-1", "COM0", "COM10", "LPT", "nul_", ".hidden", "a b", "中文.txt",
                           "x.cmd", "COM1x", "a..b"})
    EXPECT_TRUE(windows_keeps_name(kept)) << kept;
  for (const char* refused : {"CON", "con", "Con.txt", "nul .txt", "AUX.tar.gz", "PRN", "com1", "LPT9.log", "COM\xC2\xB9",
                              "lpt\xC2\xB3.x", "CONIN$", "conout$.txt", "a.", "a ", "a. .", "..a.", "<a>", "a|b", "a\"b", "a*",
                              "a?", "tab\there", ""})
    EXPECT_FALSE(windows_keeps_name(refused)) << refused;
}

TEST(ZipNames, CasesOfOnePath) {
  NameCases cases;
  EXPECT_TRUE(cases.admit("Docs/a.md"));
  EXPECT_TRUE(cases.admit("Docs/b.md"));
  EXPECT_TRUE(cases.admit("Docs/a.md"));   // the same path again
  EXPECT_FALSE(cases.admit("docs/c.md"));  // the folder in another case
  EXPECT_FALSE(cases.admit("Docs/A.MD"));
  EXPECT_TRUE(cases.admit("README"));
  EXPECT_FALSE(cases.admit("readme"));
  EXPECT_TRUE(cases.admit("other/readme"));
}

// Two entries Windows would put in one place unpack as the first alone, in every build.
TEST(ZipUnpack, NamesEqualButForCaseMakeOneFile) {
  TempEnv env;
  const fs::path out = env.root() / "out";
  fs::create_directories(out);
  const fs::path zip_path = env.root() / "c.zip";
  write_zip(zip_path, {{"Docs/a.md", "first"}, {"docs/b.md", "second"}, {"DOCS/A.md", "third"}, {"Docs/c.md", "c"},
                       {"aux.txt", "device"}, {"d./e", "dot"}});
  auto zip = ZipReader::open_file(zip_path);
  ASSERT_TRUE(zip.ok());
  ASSERT_TRUE(unpack_zip(*zip, out).ok());
  std::vector<std::string> found;
  for (const auto& p : fs::recursive_directory_iterator(out)) found.push_back(fs::relative(p.path(), out).generic_string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Docs", "Docs/a.md", "Docs/c.md"}));
  EXPECT_EQ(read_file(out / "Docs/a.md"), "first");
}

TEST(ZipReader, StoredNamesCountsAttributesAndRepeats) {
  TempEnv env;
  std::string bytes = zip_bytes({{"top/", ""},
                                 {"top\\win\\name.txt", "w"},
                                 {"top/run", "#!", 0100755},
                                 {"dupA", "1"},
                                 {"dupB", "2"},
                                 {"dos.txt", "d", 0}});
  // Both headers of the second entry now carry the first one's name.
  patch_bytes(bytes, "dupB", "dupA");
  fs::path file = env.root() / "a.zip";
  write_file(file, bytes);

  for (bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory);
    auto zip = from_memory ? ZipReader::open_memory(bytes) : ZipReader::open_file(file);
    ASSERT_TRUE(zip.ok()) << zip.error();
    ASSERT_EQ(zip->entry_count(), 6u);
    const auto& e = zip->entries();
    EXPECT_EQ(e[1].name, "top\\win\\name.txt");
    EXPECT_TRUE(e[0].is_folder());
    EXPECT_FALSE(e[1].is_folder());
    EXPECT_EQ(e[2].unix_mode().value_or(0), 0100755u);
    EXPECT_FALSE(e[5].unix_mode().has_value());
    EXPECT_EQ(zip->repeated_names(), std::vector<std::string>{"dupA"});
    EXPECT_EQ(*zip->read_all(4, 100, "big"), "2");
    EXPECT_EQ(*zip->read_all(*zip->find("top/run"), 100, "big"), "#!");
    EXPECT_EQ(zip->read_all(2, 1, "太大").error(), "太大");
  }
}

TEST(ZipReader, FailuresAreTexts) {
  TempEnv env;
  auto missing = ZipReader::open_file(env.root() / "none.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  write_file(env.root() / "junk.zip", "not a zip archive at all");
  EXPECT_FALSE(ZipReader::open_file(env.root() / "junk.zip").ok());
  EXPECT_FALSE(ZipReader::open_memory("PK\x03\x04 broken").ok());

  // Stored data changed after the CRC was written: the read fails, also mid-unpack.
  std::string bytes = zip_bytes({{"top/ok.txt", "fine"}, {"top/bad.txt", "CONTENT-TO-DAMAGE", 0100644, true}});
  patch_bytes(bytes, "CONTENT-TO-DAMAGE", "CONTENT-TO-DAMAGX");
  auto zip = ZipReader::open_memory(bytes);
  ASSERT_TRUE(zip.ok());
  auto read = zip->read_all(1, 1000, "");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("CRC"), std::string::npos) << read.error();
  fs::create_directories(env.root() / "out");
  EXPECT_FALSE(unpack_zip(*zip, env.root() / "out").ok());
  EXPECT_EQ(read_file(env.root() / "out/top/ok.txt"), "fine");
}

TEST(ZipUnpack, WritesOnlyPlainFilesAndFoldersInside) {
  TempEnv env;
  fs::path work = env.root() / "w";
  fs::path out = work / "deep/out";
  fs::create_directories(out);
  fs::path zip_path = work / "p.zip";
  write_zip(zip_path, {{"top/", ""},
                       {"top/a/../b.txt", "b"},
                       {"top/s\\d.txt", "sd"},
                       {"top/bin/node.exe", "exe", 0100755},
                       {"top/empty\\", "", 0},
                       {"top/link", "/etc/passwd", 0120777},
                       {"top/fifo", "", 0010644},
                       {"../e1", "x"},
                       {"/e2", "x"},
                       {"C:\\e3", "x"},
                       {"top/C:/e4", "x"},
                       {"top\\..\\..\\e5", "x"},
                       {"loose.txt", "top level"}});
  auto zip = ZipReader::open_file(zip_path);
  ASSERT_TRUE(zip.ok());
  UnpackRules rules;
  rules.place = without_top_folder;
  ASSERT_TRUE(unpack_zip(*zip, out, rules).ok());

  std::vector<std::string> found;
  for (const auto& p : fs::recursive_directory_iterator(work)) found.push_back(fs::relative(p.path(), work).generic_string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"deep", "deep/out", "deep/out/b.txt", "deep/out/bin", "deep/out/bin/node.exe",
                                             "deep/out/empty", "deep/out/s", "deep/out/s/d.txt", "p.zip"}));
  EXPECT_EQ(read_file(out / "s/d.txt"), "sd");
  if (!platform::is_windows()) {  // Windows files have no execute bit
    EXPECT_TRUE(testing::mode_of(out / "bin/node.exe") & 0100);
    EXPECT_FALSE(testing::mode_of(out / "b.txt") & 0100);
  }
}

// Stored names in Chinese keep their names on disk (a name joined onto a path as narrow text
// goes through Windows' ANSI code page byte by byte).
TEST(ZipUnpack, ChineseNamesKeepTheirNames) {
  TempEnv env;
  const fs::path out = env.root() / utf8_path("解压");
  fs::create_directories(out);
  const fs::path zip_path = env.root() / "c.zip";
  write_zip(zip_path, {{"演示技能/", ""}, {"演示技能/说明.md", "中文"}, {"演示技能/参考/表.txt", "表"}});
  auto zip = ZipReader::open_file(zip_path);
  ASSERT_TRUE(zip.ok());
  ASSERT_TRUE(unpack_zip(*zip, out).ok());
  std::vector<std::string> found;
  for (const auto& p : fs::recursive_directory_iterator(out)) {
    std::string name = path_utf8(fs::relative(p.path(), out));
    std::replace(name.begin(), name.end(), '\\', '/');
    found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"演示技能", "演示技能/参考", "演示技能/参考/表.txt", "演示技能/说明.md"}));
  EXPECT_EQ(read_file(out / utf8_path("演示技能") / utf8_path("说明.md")), "中文");
}

TEST(ZipUnpack, LimitsAndAFileInTheWay) {
  TempEnv env;
  auto zip = ZipReader::open_memory(zip_bytes({{"a.txt", std::string(100, 'a')}, {"b.txt", "b"}}));
  ASSERT_TRUE(zip.ok());
  fs::create_directories(env.root() / "o");
  UnpackRules rules;
  rules.limit_text = "太多";
  rules.max_entries = 1;
  EXPECT_EQ(unpack_zip(*zip, env.root() / "o", rules).error(), "太多");
  rules.max_entries = 10;
  rules.max_bytes = 50;
  EXPECT_EQ(unpack_zip(*zip, env.root() / "o", rules).error(), "太多");
  // A folder where a file goes: the system's text.
  fs::create_directories(env.root() / "p/a.txt");
  auto s = unpack_zip(*zip, env.root() / "p");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("os error"), std::string::npos) << s.error();
}

// Info-ZIP's own writer: its link entries and execute bits read like ours.
TEST(ZipUnpack, ArchivesOfTheZipCommand) {
  if (platform::is_windows()) GTEST_SKIP() << "Info-ZIP's zip and POSIX links exist on the build machine only";
  TempEnv env;
  fs::path src = env.root() / "src";
  write_file(src / "pkg/run.sh", "#!/bin/sh\n");
  fs::permissions(src / "pkg/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("/etc/hostname", src / "pkg/link");
  std::string cmd = "cd '" + src.string() + "' && zip -qry ../z.zip pkg";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto zip = ZipReader::open_file(env.root() / "z.zip");
  ASSERT_TRUE(zip.ok());
  fs::path out = env.root() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(unpack_zip(*zip, out).ok());
  EXPECT_TRUE(fs::exists(out / "pkg/run.sh"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "pkg/link")));
  EXPECT_TRUE((fs::status(out / "pkg/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

}  // namespace
}  // namespace corvane
