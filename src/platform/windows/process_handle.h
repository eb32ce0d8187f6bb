#pragma once
// Inside the Windows platform only: a process started by other means (ShellExecuteExW) taken
// into a ChildProcess, so it is waited for and stopped like any child; the names and lists of
// the children's standard-stream pipes.
#include <windows.h>
#include <shellapi.h>

#include <array>
#include <functional>
#include <string>

#include "platform/process.h"

namespace corvane::platform::win {

// The name of a standard-stream pipe: "\\.\pipe\corvane-stdio-" and the 32 hexadecimal digits
// of `random` (16 bytes from the system's random source), so no program can know it before.
std::wstring stdio_pipe_name(const std::array<unsigned char, 16>& random);
// The list every such pipe is made with: protected, all access for `user_sid` alone.
std::wstring stdio_pipe_sddl(const std::wstring& user_sid);

// `child` takes ownership of `process`.
void adopt_process_handle(ChildProcess& child, HANDLE process);

// Test seam: while set, start_elevated hands its SHELLEXECUTEINFOW to `call` in place of
// ShellExecuteExW (on the same thread, with the same COM state); unset with an empty function.
void set_shell_execute_for_tests(std::function<BOOL(SHELLEXECUTEINFOW*)> call);

}  // namespace corvane::platform::win
