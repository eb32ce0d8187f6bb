#pragma once
// An unhandled exception leaves a short report on standard error before the process ends with
// the exception's code: which exception, where, and the stack of the thread that took it.
#include <windows.h>

#include <string>

namespace corvane::platform::win {

void install_crash_report();

// "access violation" and the like for an exception code; empty for codes without a name here.
const char* exception_name(DWORD code);

}  // namespace corvane::platform::win
