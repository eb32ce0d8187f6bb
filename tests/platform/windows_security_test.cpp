// The Windows rule of who may change a program or the folders above it, over descriptors.
#include "platform/windows_security.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

constexpr const char* kUser = "S-1-5-21-1-2-3-1001";
constexpr const char* kOtherUser = "S-1-5-21-1-2-3-1002";
constexpr const char* kAdmins = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticated = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";

constexpr std::uint32_t kReadExecute = 0x001200A9;
constexpr std::uint32_t kModify = 0x001301BF;
constexpr std::uint32_t kFullControl = 0x001F01FF;
constexpr std::uint32_t kAddSubfolder = 0x00000004;
constexpr std::uint32_t kAddFile = 0x00000002;

WindowsDescriptor admin_made(std::vector<WindowsAce> extra = {}) {
  WindowsDescriptor d{kAdmins, true,
                      {{true, kSystem, kFullControl, false}, {true, kAdmins, kFullControl, false},
                       {true, kUsers, kReadExecute, false}, {true, kCreatorOwner, kFullControl, true}}};
  for (auto& a : extra) d.dacl.push_back(a);
  return d;
}

TEST(WindowsDescriptor, WhatOthersMayDo) {
  struct Case {
    const char* name;
    WindowsDescriptor d;
    OthersAccess expected;
  };
  const std::vector<Case> cases = {
      {"administrators' folder", admin_made(), OthersAccess::None},
      {"the user's own", WindowsDescriptor{kUser, true, {{true, kUser, kFullControl, false}, {true, kSystem, kFullControl, false}}},
       OthersAccess::None},
      {"drive root: authenticated users add folders", admin_made({{true, kAuthenticated, kAddSubfolder, false}}),
       OthersAccess::AddOnly},
      {"users may add files", admin_made({{true, kUsers, kAddFile, false}}), OthersAccess::AddOnly},
      {"authenticated users modify", admin_made({{true, kAuthenticated, kModify, false}}), OthersAccess::Change},
      {"everyone full control", admin_made({{true, kEveryone, kFullControl, false}}), OthersAccess::Change},
      {"another user may change the access rights", admin_made({{true, kOtherUser, 0x00040000, false}}),
       OthersAccess::Change},
      {"generic write", admin_made({{true, kUsers, 0x40000000, false}}), OthersAccess::Change},
      {"only for children", admin_made({{true, kAuthenticated, kModify, true}}), OthersAccess::None},
      {"a deny entry grants nothing", admin_made({{false, kEveryone, kFullControl, false}}), OthersAccess::None},
      {"no DACL at all", WindowsDescriptor{kAdmins, false, {}}, OthersAccess::Change},
      {"creator owner of another's folder",
       WindowsDescriptor{kOtherUser, true, {{true, kCreatorOwner, kFullControl, false}}}, OthersAccess::Change},
  };
  for (const auto& c : cases) EXPECT_EQ(others_access(c.d, kUser), c.expected) << c.name;
}

TEST(WindowsDescriptor, TheWholeWayDecides) {
  const WindowsDescriptor drive_root = admin_made({{true, kAuthenticated, kAddSubfolder, false}});
  const WindowsDescriptor planted_folder{kOtherUser, true,
                                         {{true, kOtherUser, kFullControl, false}, {true, kUsers, kReadExecute, false}}};
  const WindowsDescriptor users_may_modify = admin_made({{true, kAuthenticated, kModify, false}});
  struct Case {
    const char* name;
    std::vector<WindowsWayEntry> way;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"made by an administrator under the drive root",
       {{"D:\\", drive_root}, {"D:\\cvn", admin_made()}, {"D:\\cvn\\NodeJS\\node.exe", admin_made()}}, true},
      {"the user's own folder under the drive root",
       {{"D:\\", drive_root}, {"D:\\cc", WindowsDescriptor{kUser, true, {{true, kUser, kFullControl, false}}}},
        {"D:\\cc\\Git\\cmd\\git.exe", admin_made()}},
       true},
      {"a folder another account made under the drive root",
       {{"D:\\", drive_root}, {"D:\\cc", planted_folder}, {"D:\\cc\\Git\\cmd\\git.exe", admin_made()}}, false},
      {"a program owned by another account",
       {{"C:\\", drive_root}, {"C:\\cvn", admin_made()}, {"C:\\cvn\\NodeJS\\node.exe", planted_folder}}, false},
      {"an ancestor others may modify",
       {{"D:\\", drive_root}, {"D:\\cvn", users_may_modify}, {"D:\\cvn\\NodeJS\\node.exe", admin_made()}}, false},
      {"a program others may write into",
       {{"D:\\", drive_root}, {"D:\\cvn\\node.exe", admin_made({{true, kUsers, kAddFile, false}})}}, false},
      {"nothing to check", {}, false},
  };
  for (const auto& c : cases) {
    const auto risk = planted_way_risk(c.way, kUser);
    EXPECT_EQ(!risk.has_value(), c.safe) << c.name << ": " << risk.value_or("safe");
  }
}

}  // namespace
}  // namespace corvane::platform
