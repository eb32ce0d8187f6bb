// The stand-in's system calls on Windows: wide arguments and variables read as UTF-8, binary
// standard streams, a batch file in front of a copy of the program for .cmd and .bat names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "standin_os.h"

namespace corvane::standin {
namespace {

constexpr const char* kBatchProgramSuffix = ".standin.exe";
constexpr const char* kGrandchildOption = "--corvane-standin-grandchild=";

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so no terminator is counted in the result. Empty text returns early because the conversion call
// treats a length of zero as an error.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* s, std::size_t size) {
  if (size == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}
std::string narrow(const std::wstring& s) { return narrow(s.data(), s.size()); }

// The size check must come first: it keeps the start of the compared tail inside the text. Case is
// ignored, so "TOOL.CMD" matches ".cmd".
bool ends_with_ci(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return ::_stricmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string module_path() {
  // Windows paths stay below 32768 wide characters even in their extended form, so one call is
  // enough. A failed call returns 0 and leaves an empty path.
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return narrow(buf);
}

void write_handle(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    // WriteFile may take less than it is offered, so the loop advances by what was really written.
    // 3000000 bytes go out as pieces of at most 1048576: two full ones and one of 902848.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
    if (!::WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return;
    done += n;
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::filesystem::path to_path(const std::string& utf8) { return std::filesystem::path(widen(utf8)); }

std::string program_path() { return module_path(); }

std::string base_path() {
  const std::string self = module_path();
  // "C:\t\tool.cmd.standin.exe" gives "C:\t\tool.cmd"; a program placed under a plain name gives
  // its own path.
  if (ends_with_ci(self, kBatchProgramSuffix)) return self.substr(0, self.size() - std::strlen(kBatchProgramSuffix));
  return self;
}

// The parameters go unused because a narrow argv is in the process's code page and can lose
// characters; the wide command line keeps them all.
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; argv != nullptr && i < count; ++i) out.push_back(narrow(argv[i], std::wcslen(argv[i])));
  // The pointers and the strings they point to are one allocation, freed by this single call.
  if (argv != nullptr) ::LocalFree(argv);
  return out;
}

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of terminated strings closed by an empty one; the + 1 steps over each
  // terminator.
  for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::string entry = narrow(p, std::wcslen(p));
    const auto eq = entry.find('=', 1);
    // Windows keeps per-drive current folders as entries like "=C:=C:\work"; they are not real
    // variables and are left out.
    if (entry.front() != '=' && eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return out;
}

std::string variable(const std::string& name) {
  const std::wstring wide = widen(name);
  // This size counts the terminator, while the second call's result does not: for "abc" n is 4 and
  // got is 3. Should the value grow between the calls, got is the larger size needed and the
  // result is empty. An unset variable also reads as empty.
  const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(got < n ? got : 0);
  return narrow(value);
}

std::string current_folder() {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  buf.resize(n < buf.size() ? n : 0);
  return narrow(buf);
}

std::string read_stdin() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string out;
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return out;
  // A program the shell starts (an elevated one) gets a console of its own: its input is a
  // person's typing, never a test's, and a read would wait for ever.
  DWORD mode = 0;
  // The NUL device is a character device too, but GetConsoleMode fails on it, so it is read as
  // usual and ends at once.
  if (::GetFileType(in) == FILE_TYPE_CHAR && ::GetConsoleMode(in, &mode)) return out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    // A pipe whose writer has closed makes ReadFile fail, which is a normal end of input here.
    if (!::ReadFile(in, buf, sizeof buf, &n, nullptr) || n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_stream(int stream, const std::string& bytes) {
  HANDLE h = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) write_handle(h, bytes);
}

void append_locked(const std::string& path, const std::function<std::string(const std::string& before)>& line) {
  // Sharing for reading and writing lets several copies open the file at once; the lock below, not
  // the open, puts them in turn.
  HANDLE h = ::CreateFileW(to_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  // Without the fail-immediately flag this waits for its turn. The range starts at offset 0 and
  // reaches far past the end, so it also covers the bytes about to be added.
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    // Read and extended through the locked handle itself: the lock bars every other handle.
    std::string before;
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) break;
      before.append(buf, n);
    }
    LARGE_INTEGER end{};
    ::SetFilePointerEx(h, end, nullptr, FILE_END);
    // The callback runs under the lock, so two copies can't both build their line from the same
    // earlier content.
    write_handle(h, line(before));
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  }
  ::CloseHandle(h);
}

void write_file_no_follow(const std::string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(to_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  write_handle(h, bytes);
  ::CloseHandle(h);
}

void place_program(const std::string& from, const std::string& dest) {
  const std::string bytes = read_file(to_path(from));
  // read_file returns empty text for a file it can't open, so a missing source stops here, before
  // anything at the destination changes.
  if (bytes.empty()) throw std::runtime_error("stand-in program missing: " + from);
  const std::filesystem::path d = to_path(dest);
  if (d.has_parent_path()) std::filesystem::create_directories(d.parent_path());
  auto write_into_place = [](const std::filesystem::path& target, const std::string& content) {
    // The temporary file stands beside its target because this rename doesn't move files between
    // volumes.
    const std::filesystem::path tmp = target.wstring() + L".standin-tmp";
    {
      // The inner block closes the stream before the rename, which would fail on a file still open
      // here.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << content;
      if (!out) throw std::runtime_error("cannot write stand-in: " + narrow(tmp.wstring()));
    }
    if (!::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw std::runtime_error("cannot place stand-in: " + narrow(target.wstring()));
    }
  };
  if (ends_with_ci(dest, ".cmd") || ends_with_ci(dest, ".bat")) {
    const std::string program = dest + kBatchProgramSuffix;
    // The program goes first, so a batch file newly put in place already has a program to start.
    write_into_place(to_path(program), bytes);
    // The second line hands the program's exit code on to whoever called the batch file.
    write_into_place(d, "@\"" + program + "\" %*\r\n@exit /b %ERRORLEVEL%\r\n");
    return;
  }
  write_into_place(d, bytes);
}

bool hold_own_file() {
  // Being static, the handle outlives the call; a later call finds it and answers true, while a
  // failed open is tried again.
  static HANDLE held = INVALID_HANDLE_VALUE;
  if (held != INVALID_HANDLE_VALUE) return true;
  held = ::CreateFileW(widen(module_path()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return held != INVALID_HANDLE_VALUE;
}

std::uint64_t start_grandchild(long ms) {
  const std::wstring self = widen(module_path());
  // CreateProcessW may write into the command text, so it needs a string of its own. The quotes
  // keep a path with spaces as one argument, as run_as_grandchild expects exactly two.
  std::wstring command = L"\"" + self + L"\" " + widen(kGrandchildOption + std::to_string(ms));
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  si.hStdError = err;
  for (HANDLE h : {out, err}) {
    // The grandchild gets these streams only if they are inheritable and CreateProcessW is told to
    // inherit. It then holds a pipe open, so a reader sees no end until the sleep is over.
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
    return 0;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

bool run_as_grandchild(int, char**) {
  const std::vector<std::string> args = arguments(0, nullptr);
  // rfind from position 0 tests only the start of the argument. With
  // "--corvane-standin-grandchild=1500" the rest, 1500, is the sleep in milliseconds.
  if (args.size() != 2 || args[1].rfind(kGrandchildOption, 0) != 0) return false;
  ::Sleep(static_cast<DWORD>(std::stol(args[1].substr(std::strlen(kGrandchildOption)))));
  return true;
}

}  // namespace corvane::standin
