#pragma once
// Permission bits of files as the tests set and check them, through the platform seam (on
// Windows the owner-only access list stands for the 0600 kind of mode), and whether this
// system keeps them: Wine maps access lists to Unix mode bits and reads back something else.
// Also whether symbolic links can be made here (Wine makes none).
#include <filesystem>

namespace corvane::testing {

// The 07777 bits of what the path leads to (links followed); 0 when it cannot be read.
unsigned file_mode(const std::filesystem::path& path);
// Sets them; false on a failure.
bool set_file_mode(const std::filesystem::path& path, unsigned mode);

// Gives the entry to another account (65534, "nobody"), the link itself when `link_itself`,
// through the system's chown (the tests run as root here). False where there is no such
// owner to give (Windows, whose tests skip that case).
bool give_to_another_account(const std::filesystem::path& path, bool link_itself = false);

// Whether an owner-only mode and an open one set on a file read back as set (checked once, on
// a file of this run's own): false under Wine.
bool file_modes_kept();
// The reason a test that checks modes gives when they are not kept.
inline constexpr const char* kFileModesNotKept =
    "this system does not keep owner-only access as set (Wine maps access lists to mode bits)";

// Whether a symbolic link to a folder made here reads back as a link (checked once): false
// under Wine, which makes no symbolic links or junctions.
bool symbolic_links_made();
inline constexpr const char* kNoSymbolicLinks = "this system makes no symbolic links (Wine)";

}  // namespace corvane::testing
