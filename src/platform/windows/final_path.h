#pragma once
// The path the system gives an open handle (GetFinalPathNameByHandleW), however long: the
// first call's buffer holds MAX_PATH characters, and a longer path is asked for again with the
// size the system names, or with the longest a path may be where it names none (Wine answers
// ERROR_MORE_DATA instead of the size).
#include <windows.h>

#include <string>

namespace corvane::platform::win {

inline std::wstring final_path_of(HANDLE handle, DWORD flags, DWORD& error) {
  constexpr DWORD kLongest = 32768;  // an extended-length path's limit, with its NUL
  std::wstring out(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()), flags);
    if (n > 0 && n < out.size()) {
      out.resize(n);
      error = ERROR_SUCCESS;
      return out;
    }
    error = n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    const bool too_small = n > 0 || error == ERROR_MORE_DATA || error == ERROR_INSUFFICIENT_BUFFER ||
                           error == ERROR_NOT_ENOUGH_MEMORY;
    if (!too_small || out.size() >= kLongest) break;
    out.assign(n > out.size() ? n + 1 : kLongest, L'\0');
  }
  if (error == ERROR_SUCCESS) error = ERROR_INSUFFICIENT_BUFFER;
  return {};
}

}  // namespace corvane::platform::win
