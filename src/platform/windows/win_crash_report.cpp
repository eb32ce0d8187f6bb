#include "platform/windows/win_crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace corvane::platform::win {
namespace {

void write_text(const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// The module holding an address and the offset in it, so the report can be read against the build.
void write_frame(void* address) {
  char line[MAX_PATH + 64];
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) &&
      GetModuleFileNameA(module, name, MAX_PATH) > 0) {
    const char* base = std::strrchr(name, '\\');
    std::snprintf(line, sizeof line, "  %s+0x%llx\n", base != nullptr ? base + 1 : name,
                  static_cast<unsigned long long>(static_cast<char*>(address) - reinterpret_cast<char*>(module)));
  } else {
    std::snprintf(line, sizeof line, "  0x%p\n", address);
  }
  write_text(line);
}

void write_stack() {
  void* frames[62];
  const USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  for (USHORT i = 0; i < count; ++i) write_frame(frames[i]);
}

// abort(), and so std::terminate (an exception nobody caught), raise SIGABRT: reported too, and
// the process ends with abort's status 3.
void on_abort(int) {
  write_text("\nCorvane ended by abort() at\n");
  write_stack();
  TerminateProcess(GetCurrentProcess(), 3);
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  char head[160];
  const char* name = exception_name(code);
  std::snprintf(head, sizeof head, "\nCorvane ended by an unhandled exception: 0x%08lX%s%s%s at ",
                static_cast<unsigned long>(code), *name != '\0' ? " (" : "", name, *name != '\0' ? ")" : "");
  write_text(head);
  write_frame(pointers->ExceptionRecord->ExceptionAddress);
  write_stack();
  // The process ends with the exception's code as its exit status, as without the report.
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case 0xC0000409: return "stack buffer overrun";
    case 0xE06D7363: return "C++ exception";
    default: return "";
  }
}

void install_crash_report() {
  // Room to report a stack overflow on the thread that had it.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(on_unhandled);
  // The handler ends the process before the C runtime's own abort message.
  std::signal(SIGABRT, on_abort);
  // No Windows Error Reporting box on top: the report on standard error is the program's own.
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}

}  // namespace corvane::platform::win
