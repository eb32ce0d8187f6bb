// Owner and mode checks of the Linux platform: what may be run, and private folders.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/os.h"
#include "support/temp_env.h"

namespace corvane::platform {
namespace {
namespace fs = std::filesystem;
using corvane::testing::TempEnv;
using corvane::testing::write_file;

// Only root may give a file to another uid, so each case that uses this one sets needs_root and is
// skipped in an ordinary run.
constexpr uid_t kOther = 65534;  // nobody

// chmod ignores the umask, so the mode is exactly the one given. A failed ASSERT leaves only this
// helper, and the test that called it runs on.
void chmod_to(const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }
// lchown changes a link itself, where chown would change what it points to; the case of a link
// owned by another account depends on that. A gid of -1 leaves the group as it is.
void chown_to(const fs::path& p, uid_t uid) { ASSERT_EQ(::lchown(p.c_str(), uid, static_cast<gid_t>(-1)), 0) << p; }

// Each case builds `<case>/tools/app/node.exe` (folders 0755, file 0755) and then changes
// what it names; the candidate is `<case>/tools/app/node.exe`.
TEST(PlantedPrograms, OwnerModeStickyAndLinkRules) {
  TempEnv env;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;  // changing an owner needs root
    // Runs after the tree is built with its 0755 modes, so a case changes just what its name says.
    std::function<void(const fs::path& base)> change;
    // True when planted_program_risk must return no value; otherwise it must return a reason.
    bool safe;
  };
  const std::vector<Case> cases = {
      {"plain", false, [](const fs::path&) {}, true},
      {"file owned by another account", true, [](const fs::path& b) { chown_to(b / "tools/app/node.exe", kOther); }, false},
      {"group-writable file", false, [](const fs::path& b) { chmod_to(b / "tools/app/node.exe", 0775); }, false},
      {"world-writable file", false, [](const fs::path& b) { chmod_to(b / "tools/app/node.exe", 0757); }, false},
      {"world-writable folder", false, [](const fs::path& b) { chmod_to(b / "tools/app", 0777); }, false},
      {"group-writable ancestor", false, [](const fs::path& b) { chmod_to(b / "tools", 0775); }, false},
      {"folder owned by another account", true, [](const fs::path& b) { chown_to(b / "tools", kOther); }, false},
      {"sticky shared ancestor, own entry below", false, [](const fs::path& b) { chmod_to(b / "tools", 01777); }, true},
      {"sticky shared ancestor, foreign entry below", true,
       [](const fs::path& b) {
         // In a sticky folder an entry can be renamed or removed only by its owner, the folder's
         // owner or root. The entry here belongs to the other account, which could swap it, so the
         // sticky bit does not help as it does in the case above.
         chmod_to(b / "tools", 01777);
         chown_to(b / "tools/app", kOther);
       },
       false},
      {"link to a file in a world-writable folder", false,
       [](const fs::path& b) {
         write_file(b / "shared/node.exe", "x");
         chmod_to(b / "shared", 0777);
         // The plain file has to go first, since create_symlink fails on a name that exists.
         fs::remove(b / "tools/app/node.exe");
         fs::create_symlink(b / "shared/node.exe", b / "tools/app/node.exe");
       },
       false},
      {"relative link to a world-writable file", false,
       [](const fs::path& b) {
         write_file(b / "tools/real.exe", "x");
         chmod_to(b / "tools/real.exe", 0666);
         fs::remove(b / "tools/app/node.exe");
         // A relative target is resolved from the link's own folder: tools/app plus ../real.exe
         // gives tools/real.exe. The folders on the way stay at 0755, so the file's 0666 is what
         // must be found.
         fs::create_symlink("../real.exe", b / "tools/app/node.exe");
       },
       false},
      {"folder link into a safe folder", false,
       [](const fs::path& b) {
         write_file(b / "safe/node.exe", "x");
         fs::remove_all(b / "tools/app");
         // The link stands in the middle of the path: the candidate still reads
         // tools/app/node.exe, but app now leads to another folder.
         fs::create_symlink(b / "safe", b / "tools/app");
       },
       true},
      {"folder link into a world-writable folder", false,
       [](const fs::path& b) {
         write_file(b / "open/node.exe", "x");
         chmod_to(b / "open", 0777);
         fs::remove_all(b / "tools/app");
         // The folders named in the candidate's path are not loosened; the 0777 shows up only when
         // the link is followed to its target.
         fs::create_symlink(b / "open", b / "tools/app");
       },
       false},
      {"link owned by another account", true,
       [](const fs::path& b) {
         write_file(b / "safe/node.exe", "x");
         fs::remove(b / "tools/app/node.exe");
         fs::create_symlink(b / "safe/node.exe", b / "tools/app/node.exe");
         // The target stays this account's, so the foreign owner of the link alone must be enough
         // for a risk.
         chown_to(b / "tools/app/node.exe", kOther);
       },
       false},
      {"link loop", false,
       [](const fs::path& b) {
         fs::remove(b / "tools/app/node.exe");
         // The two links name each other, so following them never reaches a file. The check has to
         // end with a risk instead of going round.
         fs::create_symlink(b / "tools/app/loop", b / "tools/app/node.exe");
         fs::create_symlink(b / "tools/app/node.exe", b / "tools/app/loop");
       },
       false},
      {"missing", false, [](const fs::path& b) { fs::remove(b / "tools/app/node.exe"); }, false},
  };
  // Counts the cases that run, not the table's rows, so without root a folder's number can differ
  // from its case's position.
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path base = env.root() / ("case" + std::to_string(n++));
    write_file(base / "tools/app/node.exe", "x");
    // Set outright because a umask such as 002 would leave new folders group-writable, which
    // counts as a risk by itself.
    for (const fs::path& p : {base, base / "tools", base / "tools/app"}) chmod_to(p, 0755);
    chmod_to(base / "tools/app/node.exe", 0755);
    c.change(base);
    // With no profile given, the way is judged up to the root, so the folders above the temporary
    // one count in every case too.
    const auto risk = planted_program_risk(base / "tools/app/node.exe", std::nullopt);
    EXPECT_EQ(!risk.has_value(), c.safe) << c.name << ": " << risk.value_or("safe");
  }
  // A relative path is a risk whatever it leads to.
  EXPECT_TRUE(planted_program_risk("relative/node.exe", std::nullopt).has_value());
}

// Folders above the user's profile are not judged; the profile itself and what is inside are.
TEST(PlantedPrograms, TheProfileBoundsTheWay) {
  TempEnv env;
  const fs::path shared = env.root() / "shared";
  const fs::path profile = shared / "profile";
  write_file(profile / "AppData/node.exe", "x");
  // World-writable without the sticky bit: the same file is a risk when this folder is judged, and
  // none when the profile below it is the bound.
  chmod_to(shared, 0777);
  EXPECT_TRUE(planted_program_risk(profile / "AppData/node.exe", std::nullopt).has_value());
  EXPECT_FALSE(planted_program_risk(profile / "AppData/node.exe", profile).has_value());
  chmod_to(profile, 0777);
  EXPECT_TRUE(planted_program_risk(profile / "AppData/node.exe", profile).has_value());
  // A path outside the profile is judged up to the root.
  write_file(shared / "other/node.exe", "x");
  // Tightened again, so the risk expected next can come only from the shared folder.
  chmod_to(profile, 0755);
  EXPECT_TRUE(planted_program_risk(shared / "other/node.exe", profile).has_value());
}

// The private folder is made with owner-only access; what another account could have placed
// at its name (a folder of theirs, a link, a file, an open folder) is never used.
TEST(PrivateFolder, CreatedExclusivelyAndCheckedForItsOwner) {
  TempEnv env;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& at)> place;
    // True when the plain name itself is returned, which includes the folder just made where
    // nothing stood.
    bool reused;
  };
  const std::vector<Case> cases = {
      {"nothing there", false, [](const fs::path&) {}, true},
      {"own private folder", false, [](const fs::path& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }, true},
      {"own open folder", false,
       [](const fs::path& at) {
         fs::create_directories(at);
         chmod_to(at, 0777);
       },
       false},
      {"another account's folder", true,
       [](const fs::path& at) {
         // Made with the right mode before it is given away, so only the owner can rule it out.
         ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
         chown_to(at, kOther);
       },
       false},
      {"link to a private folder", false,
       [](const fs::path& at) {
         // The target is private and this account's own, so being a link is the only reason to
         // pass it over.
         ASSERT_EQ(::mkdir((at.string() + ".target").c_str(), 0700), 0);
         fs::create_symlink(at.string() + ".target", at);
       },
       false},
      {"a file", false, [](const fs::path& at) { write_file(at, "x"); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path parent = env.root() / ("shared" + std::to_string(n++));
    fs::create_directories(parent);
    // World-writable and sticky like /tmp, where another account could have taken the name first.
    chmod_to(parent, 01777);
    c.place(parent / "corvane-logs");
    const auto got = private_folder(parent, "corvane-logs");
    // An occupied name is no failure: every case must still yield a folder, if need be under
    // another name.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got == parent / "corvane-logs", c.reused) << c.name << ": " << *got;
    struct stat st {};
    // lstat does not follow links, so a returned link would fail the folder check below.
    ASSERT_EQ(::lstat(got->c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    if (!c.reused) {
      // rfind from position 0 tests the prefix: the substitute keeps the name and adds a dash and
      // an ending.
      EXPECT_EQ(got->filename().string().rfind("corvane-logs-", 0), 0u) << *got;
    }
  }
  // A missing parent is not made; the call returns nothing.
  EXPECT_FALSE(private_folder(env.root() / "no/such/parent", "x"));
}

// A profile's folders become this account's alone: missing ones are made 0700, loose ones of
// this account are tightened to 0700; a file or another account's folder on the way fails,
// and the base above them is never changed.
TEST(PrivateFolders, MadeOrTightenedBelowTheBase) {
  TempEnv env;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& base)> place;
    bool made;
  };
  const std::vector<Case> cases = {
      {"nothing there", false, [](const fs::path&) {}, true},
      {"loose folders of an earlier version", false,
       [](const fs::path& b) {
         // Three levels with three different loose modes, so tightening only the last folder would
         // fail.
         fs::create_directories(b / "Corvane/webview/data");
         chmod_to(b / "Corvane", 0755);
         chmod_to(b / "Corvane/webview", 0775);
         chmod_to(b / "Corvane/webview/data", 0777);
       },
       true},
      {"a link to a folder of this account", false,
       [](const fs::path& b) {
         fs::create_directories(b / "elsewhere");
         chmod_to(b / "elsewhere", 0755);
         // Unlike private_folder, this accepts a link of the account's own; the stat calls below
         // follow it, so elsewhere itself must end up 0700.
         fs::create_symlink(b / "elsewhere", b / "Corvane");
       },
       true},
      {"a file on the way", false, [](const fs::path& b) { write_file(b / "Corvane/webview", "x"); }, false},
      {"another account's folder on the way", true,
       [](const fs::path& b) {
         fs::create_directories(b / "Corvane/webview");
         chown_to(b / "Corvane/webview", kOther);
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path base = env.root() / ("local" + std::to_string(n++));
    fs::create_directories(base);
    // A known mode, so that any change to the base shows in the comparison below.
    chmod_to(base, 0755);
    c.place(base);
    const Status made = make_private_folders(base, fs::path("Corvane") / "webview" / "data");
    EXPECT_EQ(made.ok(), c.made) << c.name << ": " << made.error();
    struct stat st {};
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name << ": the base was changed";
    if (!c.made) {
      // In both failing cases webview is the obstacle, and the error has to name it. A case that
      // fails at another folder would need its own text here.
      EXPECT_NE(made.error().find("webview"), std::string::npos) << made.error();
      continue;
    }
    for (const char* folder : {"Corvane", "Corvane/webview", "Corvane/webview/data"}) {
      ASSERT_EQ(::stat((base / folder).c_str(), &st), 0) << c.name << ": " << folder;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name << ": " << folder;
      // The mask 07777 takes in the setuid, setgid and sticky bits, so the mode must be exactly
      // 0700.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name << ": " << folder;
    }
  }
}

}  // namespace
}  // namespace corvane::platform
