#include "platform/windows/win_log.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace corvane::platform::win {

std::filesystem::path log_file_in(const std::filesystem::path& folder) { return folder / kLogName; }

bool append_log_line_raw(const wchar_t* file, const char* text) {
  // An over-long log goes aside once (the old one of before is replaced).
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(file, GetFileExInfoStandard, &data) &&
      ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > kLogLimit) {
    wchar_t old[MAX_PATH + 8];
    if (std::swprintf(old, MAX_PATH + 8, L"%ls.old", file) > 0) MoveFileExW(file, old, MOVEFILE_REPLACE_EXISTING);
  }
  // FILE_APPEND_DATA alone: every write lands at the end, even with two processes writing.
  HANDLE handle = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char head[64];
  const int n = std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", now.wYear, now.wMonth, now.wDay,
                              now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
  char line[2048];
  std::size_t used = 0;
  if (n > 0) {
    std::memcpy(line, head, static_cast<std::size_t>(n));
    used = static_cast<std::size_t>(n);
  }
  for (const char* p = text; *p != '\0' && used < sizeof line - 2; ++p) line[used++] = (*p == '\r' || *p == '\n') ? ' ' : *p;
  line[used++] = '\r';
  line[used++] = '\n';
  DWORD written = 0;
  const BOOL ok = WriteFile(handle, line, static_cast<DWORD>(used), &written, nullptr);
  CloseHandle(handle);
  return ok && written == used;
}

bool append_log_line(const std::filesystem::path& file, std::string_view text) {
  if (file.empty()) return false;
  const std::string copy(text);
  return append_log_line_raw(file.c_str(), copy.c_str());
}

}  // namespace corvane::platform::win
