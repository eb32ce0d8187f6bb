// The Windows rule of who may change a program or the folders above it, over descriptors.
#include "platform/windows_security.h"

#include <gtest/gtest.h>

#include <optional>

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

// Private as 0600 is here: others may neither change nor read it. Write rights alone would
// take an everyone-readable folder for a private one.
TEST(WindowsDescriptor, OwnerOnlyCountsReadRightsToo) {
  constexpr std::uint32_t kRead = 0x00120089;     // FILE_GENERIC_READ
  constexpr std::uint32_t kTraverse = 0x00100020;  // FILE_TRAVERSE | SYNCHRONIZE
  constexpr std::uint32_t kAttributesOnly = 0x00120080;  // FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE
  const WindowsAce mine{true, kUser, kFullControl, false};
  const WindowsAce system{true, kSystem, kFullControl, false};
  struct Case {
    const char* name;
    WindowsDescriptor d;
    bool owner_only;
  };
  const std::vector<Case> cases = {
      {"the user and the system", WindowsDescriptor{kUser, true, {mine, system}}, true},
      {"owner-only as the program makes it", owner_only_descriptor(kUser, false), true},
      {"everyone may read", WindowsDescriptor{kUser, true, {mine, system, {true, kEveryone, kRead, false}}}, false},
      {"users may read and run", WindowsDescriptor{kUser, true, {mine, {true, kUsers, kReadExecute, false}}}, false},
      {"users may pass through", WindowsDescriptor{kUser, true, {mine, {true, kUsers, kTraverse, false}}}, false},
      {"generic read", WindowsDescriptor{kUser, true, {mine, {true, kAuthenticated, 0x80000000, false}}}, false},
      {"only attributes", WindowsDescriptor{kUser, true, {mine, {true, kEveryone, kAttributesOnly, false}}}, true},
      {"read for children only", WindowsDescriptor{kUser, true, {mine, {true, kUsers, kRead, true}}}, true},
      {"a deny entry", WindowsDescriptor{kUser, true, {mine, {false, kEveryone, kRead, false}}}, true},
      {"others may change", WindowsDescriptor{kUser, true, {mine, {true, kUsers, kModify, false}}}, false},
      {"no DACL at all", WindowsDescriptor{kUser, false, {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(only_owner_may_use(c.d, kUser), c.owner_only) << c.name;
}

// The mode the file seam shows: a file everyone may read but nobody else may write is 0644,
// not private (the rule by write rights alone showed it as 0600), and a folder so made 0755.
TEST(WindowsDescriptor, ModeShownCountsReadRights) {
  constexpr std::uint32_t kRead = 0x00120089;  // FILE_GENERIC_READ
  const WindowsAce mine{true, kUser, kFullControl, false};
  const WindowsAce system{true, kSystem, kFullControl, false};
  const WindowsDescriptor everyone_reads{kUser, true, {mine, system, {true, kEveryone, kReadExecute, false}}};
  const WindowsDescriptor users_read{kUser, true, {mine, {true, kUsers, kRead, false}}};
  const WindowsDescriptor others_write{kUser, true, {mine, {true, kUsers, kModify, false}}};
  struct Case {
    const char* name;
    std::optional<WindowsDescriptor> d;
    bool folder;
    bool read_only;
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {"owner-only file", owner_only_descriptor(kUser, false), false, false, 0600},
      {"owner-only folder", owner_only_descriptor(kUser, true), true, false, 0700},
      {"owner-only read-only file", owner_only_descriptor(kUser, false), false, true, 0400},
      {"everyone may read the file", everyone_reads, false, false, 0644},
      {"everyone may read the folder", everyone_reads, true, false, 0755},
      {"users may read, read-only", users_read, false, true, 0444},
      {"others may write", others_write, false, false, 0644},
      {"the tool folder's list", user_tool_folder_descriptor(kUser), true, false, 0700},
      {"no descriptor", std::nullopt, false, false, 0644},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(descriptor_mode(c.d, kUser, c.folder, c.read_only), c.mode) << c.name << std::oct << " got 0"
                                                                           << descriptor_mode(c.d, kUser, c.folder, c.read_only);
  }
  EXPECT_EQ(descriptor_mode(owner_only_descriptor(kUser, false), "", false, false), 0644u) << "no account, nothing is its own";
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

// The entries that are judged on the way to a path: all of them, except the folders above the
// profile while the way goes on down into it; where the way leaves them, that folder counts.
TEST(WindowsDescriptor, TheJudgedWay) {
  const std::optional<std::string> profile = "C:\\Users\\me";
  struct Case {
    const char* path;
    std::optional<std::string> stop_at;
    std::vector<std::string> judged;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\me\\AppData\\node.exe", profile, {"C:\\Users\\me", "C:\\Users\\me\\AppData", "C:\\Users\\me\\AppData\\node.exe"}},
      {"C:\\Users\\me", profile, {"C:\\Users\\me"}},
      {"C:\\Users\\other\\node.exe", profile, {"C:\\Users", "C:\\Users\\other", "C:\\Users\\other\\node.exe"}},
      {"C:\\cvn\\node.exe", profile, {"C:\\", "C:\\cvn", "C:\\cvn\\node.exe"}},
      {"C:\\Users", profile, {"C:\\Users"}},
      {"C:\\", profile, {"C:\\"}},
      {"D:\\cvn\\node.exe", profile, {"D:\\", "D:\\cvn", "D:\\cvn\\node.exe"}},
      {"C:\\Users\\me\\node.exe", std::nullopt, {"C:\\", "C:\\Users", "C:\\Users\\me", "C:\\Users\\me\\node.exe"}},
      {"C:/a/../cvn/", std::nullopt, {"C:\\", "C:\\cvn"}},
      {"C:\\cvn", std::string("relative"), {"C:\\", "C:\\cvn"}},
      {"c:\\users\\ME\\node.exe", profile, {"c:\\users\\ME", "c:\\users\\ME\\node.exe"}},
      {"C:\\Users\\me\\..\\..\\x.exe", profile, {"C:\\", "C:\\x.exe"}},
      // A network path's root is its share.
      {"\\\\srv\\share\\x.exe", profile, {"\\\\srv\\share\\", "\\\\srv\\share\\x.exe"}},
      {"//srv/share/tools/../x.exe", profile, {"\\\\srv\\share\\", "\\\\srv\\share\\x.exe"}},
      {"\\\\srv\\share\\..\\..\\x.exe", std::nullopt, {"\\\\srv\\share\\", "\\\\srv\\share\\x.exe"}},
      {"\\\\srv\\share", std::nullopt, {"\\\\srv\\share\\"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judged_way(c.path, c.stop_at), c.judged) << c.path;
  }
}

// The folders the program makes: the user's tool folder and the administrators' folder an
// elevated task runs from. Neither takes anything from the drive above it.
TEST(WindowsDescriptor, FoldersTheProgramProtects) {
  const WindowsDescriptor tools = user_tool_folder_descriptor(kUser);
  const WindowsDescriptor admins = admin_only_folder_descriptor();
  EXPECT_EQ(descriptor_sddl(tools),
            "O:S-1-5-21-1-2-3-1001D:PAI(A;OICI;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;OICI;0x1f01ff;;;S-1-5-18)"
            "(A;OICI;0x1f01ff;;;S-1-5-32-544)");
  EXPECT_EQ(descriptor_sddl(admins),
            "O:S-1-5-32-544D:PAI(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1f01ff;;;S-1-5-32-544)"
            "(A;OICI;0x1200a9;;;S-1-5-32-545)");
  EXPECT_EQ(descriptor_sddl(WindowsDescriptor{kAdmins, true, {{false, kEveryone, kAddFile, true, false}}}),
            "O:S-1-5-32-544D:AI(D;IO;0x2;;;S-1-1-0)");

  struct Case {
    const char* name;
    WindowsDescriptor d;
    const char* user;  // the account whose own rights do not count; "" when none is the user
    OthersAccess expected;
  };
  const std::vector<Case> cases = {
      {"the tool folder: nobody but the user", tools, kUser, OthersAccess::None},
      {"the tool folder: another user is nobody there", tools, kOtherUser, OthersAccess::Change},
      {"the administrators' folder: the user may only read", admins, kUser, OthersAccess::None},
      {"the administrators' folder: no ordinary account may change it", admins, "", OthersAccess::None},
      {"the tool folder is the user's: an elevated task must not trust it", tools, "", OthersAccess::Change},
  };
  for (const auto& c : cases) EXPECT_EQ(others_access(c.d, c.user), c.expected) << c.name;

  // Under a data drive that lets authenticated users modify what is below it, a way through the
  // protected tool folder is safe, and one through an inheriting folder is not.
  const WindowsDescriptor data_drive =
      admin_made({{true, kAuthenticated, kAddSubfolder, false}, {true, kAuthenticated, kModify, true}});
  const WindowsDescriptor inherited = admin_made({{true, kAuthenticated, kModify, false}});
  const WindowsDescriptor node{kUser, true, {{true, kUser, kFullControl, false}, {true, kSystem, kFullControl, false}}};
  EXPECT_FALSE(planted_way_risk({{"D:\\", data_drive}, {"D:\\cvn", tools}, {"D:\\cvn\\node.exe", node}}, kUser));
  EXPECT_TRUE(planted_way_risk({{"D:\\", data_drive}, {"D:\\cvn", inherited}, {"D:\\cvn\\node.exe", node}}, kUser));
}

// An existing folder for the user's tools: the user's own folder that others may change or add
// to gets the protected list; another account's folder is never taken over; a folder that
// already holds the protection needs nothing, and only that one counts as protected.
TEST(WindowsDescriptor, ToolFoldersTightenedAndRecognised) {
  const WindowsDescriptor tools = user_tool_folder_descriptor(kUser);
  WindowsDescriptor inheriting = tools;
  inheriting.dacl_protected = false;
  WindowsDescriptor admins_owned = tools;
  admins_owned.owner_sid = kAdmins;
  struct Case {
    const char* name;
    WindowsDescriptor d;
    bool tightened;
    bool protected_folder;
  };
  const std::vector<Case> cases = {
      {"the user's folder under a drive that lets authenticated users modify",
       WindowsDescriptor{kUser, true, {{true, kUser, kFullControl, false}, {true, kAuthenticated, kModify, false}}}, true, false},
      {"the user's folder where users may add entries",
       WindowsDescriptor{kUser, true, {{true, kUser, kFullControl, false}, {true, kUsers, kAddFile, false}}}, true, false},
      {"the user's folder without an access list", WindowsDescriptor{kUser, false, {}}, true, false},
      {"the user's folder that everyone may read only",
       WindowsDescriptor{kUser, true, {{true, kUser, kFullControl, false}, {true, kEveryone, kReadExecute, false}}}, false,
       false},
      {"another account's folder open to everyone",
       WindowsDescriptor{kOtherUser, true, {{true, kEveryone, kFullControl, false}}}, false, false},
      {"the administrators' folder", admin_made(), false, false},
      {"the protected tool folder", tools, false, true},
      {"the tool folder's entries, inherited", inheriting, false, false},
      {"the tool folder's entries under another owner", admins_owned, false, false},
  };
  for (const auto& c : cases) {
    const auto tightened = tool_folder_tightening(c.d, kUser);
    EXPECT_EQ(tightened.has_value(), c.tightened) << c.name;
    if (tightened) {
      EXPECT_EQ(descriptor_sddl(*tightened), descriptor_sddl(tools)) << c.name;
      EXPECT_TRUE(is_tool_folder_descriptor(*tightened, kUser)) << c.name;
    }
    EXPECT_EQ(is_tool_folder_descriptor(c.d, kUser), c.protected_folder) << c.name;
  }
}

// Owner-only files and folders (what mode 0600 and 0700 are here): nobody else may do anything,
// and a folder passes the rule on to what is created in it.
TEST(WindowsDescriptor, OwnerOnlyFilesAndFolders) {
  const WindowsDescriptor file = owner_only_descriptor(kUser, false);
  const WindowsDescriptor folder = owner_only_descriptor(kUser, true);
  EXPECT_EQ(descriptor_sddl(file), "O:S-1-5-21-1-2-3-1001D:PAI(A;;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;;0x1f01ff;;;S-1-5-18)");
  EXPECT_EQ(descriptor_sddl(folder),
            "O:S-1-5-21-1-2-3-1001D:PAI(A;OICI;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;OICI;0x1f01ff;;;S-1-5-18)");
  EXPECT_EQ(others_access(file, kUser), OthersAccess::None);
  EXPECT_EQ(others_access(folder, kOtherUser), OthersAccess::Change);  // the user is somebody else to another user
  EXPECT_FALSE(planted_way_risk({{"C:\\Users\\u\\app", folder}, {"C:\\Users\\u\\app\\a.exe", file}}, kUser));
}

// Which reparse points count as links: a program reached through any of them is judged by
// where it leads, and a file that must not be followed is refused.
TEST(WindowsReparse, LinksAndContentKeptElsewhere) {
  constexpr std::uint32_t kReparse = 0x400;
  constexpr std::uint32_t kDirectory = 0x10;
  constexpr std::uint32_t kArchive = 0x20;
  constexpr std::uint32_t kOffline = 0x1000;
  struct Case {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool link;
  };
  const Case cases[] = {
      {"an ordinary file", kArchive, 0, false},
      {"an ordinary folder", kDirectory, 0, false},
      {"a tag without the attribute", kArchive, 0xA000000C, false},
      {"a symbolic link to a file", kArchive | kReparse, 0xA000000C, true},
      {"a symbolic link to a folder", kDirectory | kReparse, 0xA000000C, true},
      {"a junction", kDirectory | kReparse, 0xA0000003, true},
      {"an app execution alias", kArchive | kReparse, 0x8000001B, true},
      {"a WSL link", kArchive | kReparse, 0xA000001D, true},
      {"an unknown kind", kArchive | kReparse, 0x12345678, true},
      {"a cloud placeholder", kArchive | kReparse | kOffline, 0x9000001A, false},
      {"a OneDrive placeholder (CLOUD_3)", kArchive | kReparse, 0x9000301A, false},
      {"a folder of placeholders (CLOUD_F)", kDirectory | kReparse, 0x9000F01A, false},
      {"a deduplicated file", kArchive | kReparse, 0x80000013, false},
      {"a compressed system file", kArchive | kReparse, 0x80000017, false},
  };
  for (const auto& c : cases) EXPECT_EQ(reparse_is_link(c.attributes, c.tag), c.link) << c.name;
}

// What removing a tree does with each entry: a link of any kind is removed as itself (a
// junction into the user's project loses nothing of the project), a real folder is entered.
TEST(WindowsReparse, RemovingATreeEntersOnlyRealFolders) {
  constexpr std::uint32_t kReparse = 0x400;
  constexpr std::uint32_t kDirectory = 0x10;
  constexpr std::uint32_t kArchive = 0x20;
  constexpr std::uint32_t kReadOnly = 0x1;
  struct Case {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    TreeStep step;
  };
  const Case cases[] = {
      {"an ordinary file", kArchive, 0, TreeStep::delete_file},
      {"a read-only file", kArchive | kReadOnly, 0, TreeStep::delete_file},
      {"an ordinary folder", kDirectory, 0, TreeStep::enter_folder},
      {"a read-only folder", kDirectory | kReadOnly, 0, TreeStep::enter_folder},
      {"a junction", kDirectory | kReparse, 0xA0000003, TreeStep::remove_folder_link},
      {"a read-only junction", kDirectory | kReparse | kReadOnly, 0xA0000003, TreeStep::remove_folder_link},
      {"a symbolic link to a folder", kDirectory | kReparse, 0xA000000C, TreeStep::remove_folder_link},
      {"a folder reparse point of an unknown kind", kDirectory | kReparse, 0x12345678, TreeStep::remove_folder_link},
      {"a folder reparse point whose tag could not be read", kDirectory | kReparse, 0, TreeStep::remove_folder_link},
      {"a symbolic link to a file", kArchive | kReparse, 0xA000000C, TreeStep::delete_file},
      {"an app execution alias", kArchive | kReparse, 0x8000001B, TreeStep::delete_file},
      {"a folder of cloud placeholders", kDirectory | kReparse, 0x9000F01A, TreeStep::enter_folder},
      {"a cloud placeholder file", kArchive | kReparse, 0x9000001A, TreeStep::delete_file},
      {"a deduplicated file", kArchive | kReparse, 0x80000013, TreeStep::delete_file},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_step(c.attributes, c.tag), c.step) << c.name;
}

}  // namespace
}  // namespace corvane::platform
