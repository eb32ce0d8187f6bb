#pragma once
// The program's own log on Windows: a windowed program has no standard error, so start-up,
// view and crash failures are also appended to <local>\Corvane\corvane.log, one line each
// ("2026-05-01 09:30:12 [pid] text"). A log past kLogLimit bytes moves to corvane.log.old first.
// Plain Win32 calls only: the crash report writes through it too.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace corvane::platform::win {

inline constexpr const wchar_t* kLogName = L"corvane.log";
inline constexpr std::uint64_t kLogLimit = 1024 * 1024;

// <folder>\corvane.log
std::filesystem::path log_file_in(const std::filesystem::path& folder);

// Appends one line (the text's line breaks become spaces); false when the file cannot be written.
bool append_log_line(const std::filesystem::path& file, std::string_view text);
// The same for a caller that must not allocate (the crash report): `file` ends in a NUL.
bool append_log_line_raw(const wchar_t* file, const char* text);

}  // namespace corvane::platform::win
