// A Windows child for the process tests. Modes (first argument):
//   print ARGS…       writes each following argument as the C runtime parsed it (from the wide
//                     command line, as UTF-8), each ended by a NUL byte
//   echo              copies standard input to standard output
//   exit CODE         ends with that 32-bit exit code
//   tree FILE         starts a grandchild ("sleep") in its own tree, writes the grandchild's
//                     process id to FILE, then sleeps
//   breakaway         tries to start a grandchild ("sleep") outside its job
//                     (CREATE_BREAKAWAY_FROM_JOB): exit 10 when that was allowed (the
//                     grandchild is ended at once), 11 when the system refused it
//   sleep             sleeps a minute
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void write_out(const std::string& bytes) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

std::string narrow(const wchar_t* s) {
  const int len = static_cast<int>(std::wcslen(s));
  if (len == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, len, out.data(), n, nullptr, nullptr);
  return out;
}

// Starts a copy of this program in mode "sleep" with `flags`; false when the system refused.
bool start_sleeper(DWORD flags, PROCESS_INFORMATION& pi) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" sleep";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return ::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) != FALSE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"print") {
    std::string out;
    for (int i = 2; i < argc; ++i) {
      out += narrow(argv[i]);
      out.push_back('\0');
    }
    write_out(out);
    return 0;
  }
  if (mode == L"echo") {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
      write_out(std::string(buf, n));
    }
    return 0;
  }
  if (mode == L"exit" && argc > 2) return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  if (mode == L"tree" && argc > 2) {
    PROCESS_INFORMATION pi{};
    if (!start_sleeper(CREATE_NO_WINDOW, pi)) return 3;
    const std::string id = std::to_string(pi.dwProcessId);
    HANDLE f = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    ::WriteFile(f, id.data(), static_cast<DWORD>(id.size()), &n, nullptr);
    ::CloseHandle(f);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::Sleep(60000);
    return 0;
  }
  if (mode == L"breakaway") {
    PROCESS_INFORMATION pi{};
    if (!start_sleeper(CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB, pi)) return 11;
    ::TerminateProcess(pi.hProcess, 0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return 10;
  }
  if (mode == L"sleep") {
    ::Sleep(60000);
    return 0;
  }
  return 2;
}
