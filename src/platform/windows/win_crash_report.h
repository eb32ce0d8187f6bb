#pragma once
// An unhandled exception leaves a short report on standard error (which exception, where, and
// the stack of the thread that took it) and, with a folder given, a minidump there, a line in
// the log beside it and a note that the next start reads to tell the user where the dump is.
// Windows Error Reporting then proceeds as for any program (the filter returns
// EXCEPTION_CONTINUE_SEARCH, as SetUnhandledExceptionFilter's documentation describes).
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform::win {

// The note the next start reads: <folder>\last-crash.txt, the dump's path in UTF-8.
inline constexpr const wchar_t* kCrashNoteName = L"last-crash.txt";

// `folder` (existing, this account's) receives dumps, the log and the note; empty: the report
// on standard error only.
void install_crash_report(const std::filesystem::path& folder = {});

// The dump the last crash left, once: the note is removed as it is read. None without a note.
std::optional<std::filesystem::path> take_crash_note(const std::filesystem::path& folder);

// "access violation" and the like for an exception code; empty for codes without a name here.
const char* exception_name(DWORD code);

}  // namespace corvane::platform::win
