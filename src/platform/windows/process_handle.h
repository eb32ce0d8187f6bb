#pragma once
// Inside the Windows platform only: a process started by other means (ShellExecuteExW) taken
// into a ChildProcess, so it is waited for and stopped like any child.
#include <windows.h>

#include "platform/process.h"

namespace corvane::platform::win {

// `child` takes ownership of `process`.
void adopt_process_handle(ChildProcess& child, HANDLE process);

}  // namespace corvane::platform::win
