#pragma once
// What the tests may expect of the system's files, in one place: file modes through the platform
// seam on both systems (here the mode's 07777 bits; on Windows what the seam reads from the
// access list: 0600, or 0700 for a folder, when only the owner may use it, else 0644 or 0755; no
// write bits when read-only), other owners, and symbolic links. Wine keeps no access lists or
// owners and makes no symbolic links: the tests that need them skip there with the reasons below.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corvane::testing {

// The mode of what the path leads to (links followed); a failure to read it fails the test.
unsigned mode_of(const std::filesystem::path& path);
// Sets it through `platform::set_permissions`; a failure fails the test and answers false.
bool set_mode(const std::filesystem::path& path, unsigned mode);

// Whether the system holds group and other bits apart, as here (Windows has an owner-only
// access list or not: 0640 reads back 0644).
bool has_group_and_other_bits();

// Whether a file and a folder made owner-only (through the seam, with mode 0600 and 0700) read
// back as owner-only. Under Wine they do: Wine keeps no access lists, but maps the owner-only
// list given at creation to the mode bits 0600 and 0700, which read back the same. Tests of
// the owner-only rules skip without it with `kNoAccessLists`.
bool keeps_owner_only_access();

// Whether an existing file and folder that others may read (made without a mode of their own,
// as another program makes its files) read back owner-only after `set_mode` 0600 and 0700.
// Not under Wine: it accepts an access list set on an existing entry and gives the entry one
// that everyone may read instead (only the list given at creation counts there). Tests whose fixtures make an existing entry
// owner-only skip without it with `kCannotRestrictExisting`.
bool restricts_existing_entries();
inline constexpr const char* kCannotRestrictExisting =
    "this system does not keep an access list set on an existing file or folder (Wine keeps only the one given "
    "at creation)";

// Whether entries made with a mode read it back, an open one (0644, 0755) as open and an
// owner-only one as owner-only (`make_file_with_mode`, `make_folder_with_mode`): here, and under
// Wine, which gives an entry made without an access list one that everyone may read. Not on
// Windows, where such an entry takes the owner-only list of the test's folder. Tests that
// compare modes of entries they made skip without it with `kCreatedModesNotKept`.
bool creates_with_mode();
inline constexpr const char* kCreatedModesNotKept =
    "an entry made without an access list takes its folder's owner-only one here (Windows), so a test cannot "
    "make one that others may read";
// A file with `content` made through the seam with `mode` (0644 open, 0600 owner-only, no owner
// write bit read-only), as a program makes one; a failure fails the test.
void make_file_with_mode(const std::filesystem::path& path, const std::string& content, unsigned mode);
// A folder so made (its parent must exist).
void make_folder_with_mode(const std::filesystem::path& path, unsigned mode);

// Whether a folder made for the user's tools (`platform::create_tool_folder`) reads back with
// the protection it was given. Not under Wine: the list with SYSTEM and the administrators
// comes back as mode bits and so as something else. Tests that need a protected tool folder
// skip without it with `kNoAccessLists`.
bool keeps_tool_folder_protection();
inline constexpr const char* kNoAccessLists =
    "this system keeps no access lists (Wine maps them to mode bits and reads back something else)";

// Whether a test can open an owner-only entry in its temporary folder to others with
// `set_mode` (group or other bits here). Not on Windows: there such a mode gives the access
// list inherited from the test's own owner-only folder, and Wine keeps no list set on an
// existing entry. Tests of what others may change skip without it with `kCannotOpenToOthers`.
bool opens_to_others();
inline constexpr const char* kCannotOpenToOthers =
    "a test cannot open a file to other accounts here (Windows gives it the access list inherited from the "
    "test's owner-only folder; Wine keeps no access lists)";

// Whether both an owner-only and an open mode read back as set: here, not on Windows. Tests that
// compare exact modes skip without it with `kModesNotKept`.
bool modes_kept();
inline constexpr const char* kModesNotKept =
    "this system does not keep file modes as set (Windows keeps access lists, which Wine maps to mode bits)";

// Whether a file's execute bits follow its mode (here), as `std::filesystem::status` reads them.
// Not on Windows, where a program is runnable by its name (.exe) whatever its mode. Tests of
// when a file becomes runnable skip without it with `kNoExecuteBits`.
bool keeps_execute_bits();
inline constexpr const char* kNoExecuteBits =
    "this system keeps no execute bits (on Windows a program is runnable by its name, whatever its mode)";

// Gives the entry to another account (65534, "nobody"), the link itself when `link_itself`:
// only where this process may give a file away (as root here; never on Windows, where an
// ordinary account cannot and Wine keeps no owners), false elsewhere or on a failure. One form
// per system (support/accounts/).
bool give_to_another_account(const std::filesystem::path& path, bool link_itself = false);
// Gives the entry back to this process' account; false where `give_to_another_account` cannot
// give it away, or on a failure.
bool take_back_from_another_account(const std::filesystem::path& path);
bool gives_other_owners();
inline constexpr const char* kNoOtherOwners =
    "no other account can own a file here (Wine keeps no owners or access lists)";

// Whether symbolic links to files and folders can be made here and read back as links (checked
// once per process; not under Wine, which makes none, nor junctions).
bool makes_symbolic_links();
inline constexpr const char* kNoSymbolicLinks = "this system makes no symbolic links or junctions (Wine makes none)";

// The process' file-creation mask for one scope (the C library's own on Windows, where it
// touches nothing the program creates through the seam).
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned old_;
};

}  // namespace corvane::testing

// Stops the test (skipped, with the reason) where the system makes no symbolic links.
#define CORVANE_SKIP_WITHOUT_LINKS() \
  if (!::corvane::testing::makes_symbolic_links()) GTEST_SKIP() << ::corvane::testing::kNoSymbolicLinks

// Stops the test where files cannot be given another account as owner.
#define CORVANE_SKIP_WITHOUT_OWNERS() \
  if (!::corvane::testing::gives_other_owners()) GTEST_SKIP() << ::corvane::testing::kNoOtherOwners
