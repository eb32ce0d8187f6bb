// A program started with administrator rights through the system's consent prompt:
// ShellExecuteExW with the verb "runas" and a visible window, waited for on its process handle.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/elevated_process.h"
#include "platform/windows/process_handle.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {
namespace {

std::mutex g_shell_execute_mutex;
std::function<BOOL(SHELLEXECUTEINFOW*)> g_shell_execute;

// ShellExecuteExW may hand the start to a shell extension reached through COM, so Microsoft's
// page for it asks for COM on the calling thread (CoInitializeEx with
// COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE). The caller's thread may have COM in
// another mode or none: the call gets a thread of its own with that apartment.
BOOL shell_execute_with_com(SHELLEXECUTEINFOW& info, DWORD& error) {
  std::function<BOOL(SHELLEXECUTEINFOW*)> replaced;
  {
    std::lock_guard lock(g_shell_execute_mutex);
    replaced = g_shell_execute;
  }
  BOOL done = FALSE;
  try {
    std::thread caller([&] {
      const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      done = replaced ? replaced(&info) : ::ShellExecuteExW(&info);
      error = done ? 0 : ::GetLastError();
      if (SUCCEEDED(com)) ::CoUninitialize();
    });
    caller.join();
  } catch (const std::system_error&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return FALSE;
  }
  return done;
}

}  // namespace

void win::set_shell_execute_for_tests(std::function<BOOL(SHELLEXECUTEINFOW*)> call) {
  std::lock_guard lock(g_shell_execute_mutex);
  g_shell_execute = std::move(call);
}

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
  DWORD error = 0;
  if (!shell_execute_with_com(info, error)) {
    start.error = error;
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
