// A program started with administrator rights through the system's consent prompt:
// ShellExecuteExW with the verb "runas" and a visible window, waited for on its process handle.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>


#include "platform/elevated_process.h"
#include "platform/windows/process_handle.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

ElevatedStart start_elevated(const std::string& program, const std::string& parameters) {
  ElevatedStart start;
  if (const auto failure = forced_elevated_start_failure()) {
    start.error = *failure;
    return start;
  }
  const std::wstring file = win::widen(program);
  const std::wstring params = win::widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    start.error = ::GetLastError();
    if (start.error == 0) start.error = 1;
    return start;
  }
  if (info.hProcess == nullptr) return start;  // started, but nothing to wait for
  win::adopt_process_handle(start.process, info.hProcess);
  start.has_process = true;
  return start;
}

ElevatedWait wait_elevated(ChildProcess& process, std::chrono::milliseconds step, std::uint32_t& exit_code) {
  const auto until = std::chrono::steady_clock::now() + step;
  for (;;) {
    std::optional<std::uint32_t> code;
    if (try_wait(process, code)) return ElevatedWait::Failed;
    if (code) {
      exit_code = *code;
      return ElevatedWait::Exited;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ElevatedWait::TimedOut;
    ::Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 20)));
  }
}

}  // namespace corvane::platform
