#include "platform/windows/win_crash_report.h"

// After windows.h.
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows/utf16.h"
#include "platform/windows/win_log.h"

namespace corvane::platform::win {
namespace {

// Everything the crash path needs is made at install: it allocates nothing.
wchar_t g_folder[MAX_PATH] = L"";

// The dump is written by a thread of its own, started at install, as MiniDumpWriteDump's
// documentation advises against dumping from the failing thread itself (whose stack may be
// exhausted, as after a stack overflow).
HANDLE g_dump_request = nullptr;
HANDLE g_dump_done = nullptr;
EXCEPTION_POINTERS* g_pointers = nullptr;
DWORD g_thread = 0;
const char* g_what = "";
char g_detail[160] = "";

void write_text(const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// The module holding an address and the offset in it, so the report can be read against the build.
void frame_text(void* address, char* line, std::size_t size) {
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) &&
      GetModuleFileNameA(module, name, MAX_PATH) > 0) {
    const char* base = std::strrchr(name, '\\');
    std::snprintf(line, size, "%s+0x%llx", base != nullptr ? base + 1 : name,
                  static_cast<unsigned long long>(static_cast<char*>(address) - reinterpret_cast<char*>(module)));
  } else {
    std::snprintf(line, size, "0x%p", address);
  }
}

void write_frame(void* address) {
  char line[MAX_PATH + 64];
  frame_text(address, line, sizeof line - 4);
  std::strcat(line, "\n");
  write_text("  ");
  write_text(line);
}

void write_stack() {
  void* frames[62];
  const USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  for (USHORT i = 0; i < count; ++i) write_frame(frames[i]);
}

// The dump, the log line and the note, for the request in g_pointers / g_thread.
void record_crash() {
  if (g_folder[0] == L'\0') return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t dump[MAX_PATH + 64];
  std::swprintf(dump, MAX_PATH + 64, L"%ls\\crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", g_folder, now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
  char dump_utf8[3 * (MAX_PATH + 64)] = "";
  WideCharToMultiByte(CP_UTF8, 0, dump, -1, dump_utf8, sizeof dump_utf8, nullptr, nullptr);
  wchar_t log[MAX_PATH + 16];
  std::swprintf(log, MAX_PATH + 16, L"%ls\\%ls", g_folder, kLogName);

  bool written = false;
  HANDLE file = CreateFileW(dump, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = g_thread;
    info.ExceptionPointers = g_pointers;
    info.ClientPointers = FALSE;
    written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                MiniDumpNormal,
                                g_pointers != nullptr ? &info : nullptr, nullptr, nullptr) != FALSE;
    CloseHandle(file);
    if (!written) DeleteFileW(dump);
  }
  char line[sizeof dump_utf8 + 256];
  std::snprintf(line, sizeof line, "crash: %s%s; dump: %s", g_what, g_detail, written ? dump_utf8 : "(not written)");
  append_log_line_raw(log, line);
  if (!written) return;
  wchar_t note[MAX_PATH + 32];
  std::swprintf(note, MAX_PATH + 32, L"%ls\\%ls", g_folder, kCrashNoteName);
  HANDLE handle = CreateFileW(note, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD count = 0;
  WriteFile(handle, dump_utf8, static_cast<DWORD>(std::strlen(dump_utf8)), &count, nullptr);
  CloseHandle(handle);
}

DWORD WINAPI dump_thread(void*) {
  WaitForSingleObject(g_dump_request, INFINITE);
  record_crash();
  SetEvent(g_dump_done);
  return 0;
}

// Hands the crash to the dump thread and waits for it, bounded: a dump that hangs (a lock the
// failed thread held) must not keep the process alive for good. Windows writes such a dump in
// well under a second; Wine's dbghelp takes up to a minute on a loaded machine.
void dump_through_thread(EXCEPTION_POINTERS* pointers, const char* what) {
  if (g_dump_request == nullptr) return;
  static LONG once = 0;
  if (InterlockedExchange(&once, 1) != 0) return;
  g_pointers = pointers;
  g_thread = GetCurrentThreadId();
  g_what = what;
  SetEvent(g_dump_request);
  WaitForSingleObject(g_dump_done, 120 * 1000);
}

// abort(), and so std::terminate (an exception nobody caught), raise SIGABRT: reported and
// dumped too, and the process ends with abort's status 3.
void on_abort(int) {
  write_text("\nCorvane ended by abort() at\n");
  write_stack();
  g_detail[0] = '\0';
  dump_through_thread(nullptr, "abort()");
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
  char where[MAX_PATH + 64];
  frame_text(pointers->ExceptionRecord->ExceptionAddress, where, sizeof where);
  std::snprintf(g_detail, sizeof g_detail, " 0x%08lX%s%s%s at %s", static_cast<unsigned long>(code),
                *name != '\0' ? " (" : "", name, *name != '\0' ? ")" : "", where);
  dump_through_thread(pointers, "unhandled exception");
  // Windows Error Reporting (or a debugger) takes it from here; the process ends with the
  // exception's code as without the report.
  return EXCEPTION_CONTINUE_SEARCH;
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

void install_crash_report(const std::filesystem::path& folder) {
  const std::wstring text = folder.wstring();
  if (!text.empty() && text.size() < MAX_PATH - 64 && g_dump_request == nullptr) {
    std::wcsncpy(g_folder, text.c_str(), MAX_PATH - 1);
    g_dump_request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_dump_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 256 * 1024, dump_thread, nullptr, 0, nullptr);
    if (thread != nullptr) {
      CloseHandle(thread);
    } else {
      CloseHandle(g_dump_request);
      g_dump_request = nullptr;
    }
  }
  // Room to report a stack overflow on the thread that had it.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(on_unhandled);
  // The handler ends the process before the C runtime's own abort message.
  std::signal(SIGABRT, on_abort);
}

std::optional<std::filesystem::path> take_crash_note(const std::filesystem::path& folder) {
  const std::filesystem::path note = folder / kCrashNoteName;
  HANDLE handle = CreateFileW(note.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  char buffer[4 * MAX_PATH] = "";
  DWORD got = 0;
  ReadFile(handle, buffer, sizeof buffer - 1, &got, nullptr);
  CloseHandle(handle);
  DeleteFileW(note.c_str());
  if (got == 0) return std::nullopt;
  return std::filesystem::path(widen(std::string(buffer, got)));
}

}  // namespace corvane::platform::win
