#pragma once
// Operating-system facilities used above the seam (no GUI): environment, known folders,
// named mutexes, the executable's own path. Child processes live in platform/process.h.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

// ProgramData: the machine-wide data folder (Windows' FOLDERID_ProgramData, read from the
// system and not from a variable the user may set; here ProgramData when absolute, else the
// XDG data folder). UserProgramFiles: the user's own program folder, where per-user installs
// go (Windows' FOLDERID_UserProgramFiles; where the system does not know it, as under Wine,
// and here: LocalAppData\Programs).
enum class KnownFolder { Profile, RoamingAppData, LocalAppData, ProgramData, UserProgramFiles };

// The folder, or none when it cannot be resolved (never a relative path).
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// Environment access that treats a missing variable as none (an empty one is "").
std::optional<std::string> env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// On Linux, fills unset or relative APPDATA, LOCALAPPDATA and USERPROFILE from the XDG config
// folder, the XDG data folder and HOME, so no Windows path ever lands in the working folder.
// Also ignores SIGPIPE process-wide. Called once at start by the program, corvane-invoke and tests.
void prepare_process_environment();

// The program's arguments after its name, as UTF-8: here argv as given; on Windows the wide
// command line (CommandLineToArgvW), as argv holds them in the ANSI code page, which cannot
// hold "张三" (argc and argv are then unused).
std::vector<std::string> program_arguments(int argc, char** argv);

// ';' on Windows, ':' here.
char path_list_separator();

bool is_windows();

// Whether a system-wide named mutex of that name is currently held by anyone
// (tested, never held). Here: a lock file in the runtime folder held with flock.
bool named_mutex_held(const std::string& name);

// Who holds it: nobody, this account, or another account. On Windows a mutex this account may
// not even open (its access list refuses us, as another account's own list does) counts as
// another account's; here a held lock file of another owner, or one we may not open.
enum class MutexHolder { Nobody, ThisAccount, AnotherAccount };
MutexHolder named_mutex_holder(const std::string& name);

std::filesystem::path current_executable();
// The folder of the running executable, or the system's text when it cannot be read.
Result<std::filesystem::path> current_executable_dir();

// Why a program at `path` may have been planted by another account, or none when it cannot
// have been: the entry and every folder above it (up to the root, or up to and including
// `stop_at` when the path lies inside it) may be changed only by this account, an
// administrator or the system. Links are followed, and the link and every folder on the way
// to its target are held to the same rule. Here: owners this account or root, no group or
// other write bits, except on a sticky folder (such as /tmp) whose entry below belongs to
// this account or root. A path that cannot be examined is not safe.
std::optional<std::string> planted_program_risk(const std::filesystem::path& path,
                                                const std::optional<std::filesystem::path>& stop_at);

// A folder that only this account can use, under `parent`: `parent/name`, made now with
// owner-only access or already there as this account's own real folder that nobody else may
// enter; otherwise a fresh folder `parent/name-XXXXXX`. None when neither can be had.
std::optional<std::filesystem::path> private_folder(const std::filesystem::path& parent, const std::string& name);

// The folders of `relative` below `base` (base itself is left as it is) made this account's
// alone: a missing one is created with owner-only access, an existing one of this account
// loses every access of others. Links are followed. Fails with the system's text, or when one
// of them is no folder or belongs to another account.
Status make_private_folders(const std::filesystem::path& base, const std::filesystem::path& relative);

// A new folder under `parent` named `prefix` + 32 random hexadecimal digits, created now
// (never one that was already there) with owner-only access. None when it cannot be made.
std::optional<std::filesystem::path> fresh_private_folder(const std::filesystem::path& parent,
                                                          const std::string& prefix);

// Creates `folder` (its parent must exist) as a folder for the user's own tools, which only
// this account, the administrators and the system may change: on Windows with the protected
// access list of `user_tool_folder_descriptor` (nothing inherited from the drive), here with
// mode 0700 whatever the umask. A folder already there is left as it is. Fails with the
// system's text.
Status create_tool_folder(const std::filesystem::path& folder);

// The bytes of a regular file, opened without following a link at the path itself; none
// when it is missing, a link, not a regular file or unreadable.
std::optional<std::string> read_regular_file_no_follow(const std::filesystem::path& path);

// Lets a verified downloaded program be started: here the owner-execute bit is set (downloads
// arrive 0644); Windows needs nothing. Fails with the system's text.
Status make_executable(const std::filesystem::path& program);

// The system's text for one of its error codes (errno here, GetLastError on Windows, where it
// is FormatMessageW's text in the user's language), without trailing punctuation or line breaks.
std::string system_error_text(int code);

// A C library error number (errno, or a std::errc) as the system reports that failure: its
// own code and `system_error_text`. Here the number itself; on Windows the matching
// GetLastError code (ENOENT is ERROR_FILE_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, …), so the
// text reads as Windows shows it in the user's language. A number without a match keeps
// itself and the C library's text.
struct SystemError {
  int code = 0;
  std::string text;
};
SystemError system_error_of_errno(int errno_value);

// This process' number (used in names of temporary files and logs).
unsigned long process_id();

}  // namespace corvane::platform
