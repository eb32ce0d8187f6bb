// Child processes on Windows: CreateProcessW with the three standard streams given through
// a handle list (no other handle is inherited), each child in a job object of its own so its
// whole tree can be stopped, and this side's pipe ends as overlapped named pipes so the
// caller can wait on them and move bytes without blocking and without threads.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/windows/process_handle.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

namespace win {

std::wstring stdio_pipe_name(const std::array<unsigned char, 16>& random) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"\\\\.\\pipe\\corvane-stdio-";
  for (unsigned char b : random) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 0xF]);
  }
  return name;
}

std::wstring stdio_pipe_sddl(const std::wstring& user_sid) { return L"D:P(A;;GA;;;" + user_sid + L")"; }

}  // namespace win

namespace {

constexpr DWORD kPipeBuffer = 65536;

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// This side's end of one pipe, with the overlapped operation that may be on its way.
struct Pipe {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool pending = false;
  std::string buffer;  // the read's target, or the copy of the bytes being written

  bool open() const { return handle != INVALID_HANDLE_VALUE; }

  void close() {
    if (open()) {
      if (pending) {
        ::CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        (void)::GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        pending = false;
      }
      ::CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    }
    if (event != nullptr) {
      ::CloseHandle(event);
      event = nullptr;
    }
  }
};

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  h = nullptr;
}

}  // namespace

struct ChildProcess::State {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  bool reaped = false;
  std::uint32_t exit_code = 0;
  Pipe pipes[3];  // In, Out, Err

  ~State() {
    for (Pipe& p : pipes) p.close();
    close_handle(process);
    close_handle(job);
  }
};

namespace {

Pipe& pipe_of(ChildProcess& child, ChildStream stream) { return child.state().pipes[static_cast<int>(stream)]; }
const Pipe& pipe_of(const ChildProcess& child, ChildStream stream) {
  return child.state().pipes[static_cast<int>(stream)];
}

// The account running this process, as SDDL text ("S-1-5-21-…"); empty when unreadable.
std::wstring own_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sid;
  LPWSTR text = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

// A pipe whose end on this side (`ours`) is overlapped and whose other end (`theirs`) is an
// ordinary handle for the child, not yet inheritable. `inbound`: the child writes. The name is
// random (no other program can open it first or guess it) and the pipe's list admits this
// account alone: the default one lets everyone read ("Named Pipe Security and Access Rights").
std::error_code make_pipe(bool inbound, Pipe& ours, HANDLE& theirs) {
  std::array<unsigned char, 16> random{};
  if (!::SystemFunction036(random.data(), static_cast<ULONG>(random.size()))) {
    return {ERROR_GEN_FAILURE, std::system_category()};
  }
  const std::wstring name = win::stdio_pipe_name(random);
  const std::wstring sid = own_user_sid();
  if (sid.empty()) return {ERROR_NO_TOKEN, std::system_category()};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win::stdio_pipe_sddl(sid).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return last_error();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD access = (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                       FILE_FLAG_FIRST_PIPE_INSTANCE;
  HANDLE server = ::CreateNamedPipeW(name.c_str(), access, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     kPipeBuffer, kPipeBuffer, 0, &attributes);
  if (server == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems without the remote-client flag.
    server = ::CreateNamedPipeW(name.c_str(), access, PIPE_TYPE_BYTE | PIPE_WAIT, 1, kPipeBuffer, kPipeBuffer, 0,
                                &attributes);
  }
  ::LocalFree(descriptor);
  if (server == INVALID_HANDLE_VALUE) return last_error();
  HANDLE client = ::CreateFileW(name.c_str(), inbound ? GENERIC_WRITE : GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    const std::error_code ec = last_error();
    ::CloseHandle(server);
    return ec;
  }
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    const std::error_code ec = last_error();
    ::CloseHandle(server);
    ::CloseHandle(client);
    return ec;
  }
  ours.handle = server;
  ours.event = event;
  ours.buffer.assign(inbound ? kPipeBuffer : 0, '\0');
  theirs = client;
  return {};
}

bool has_extension(const std::wstring& name) {
  const auto slash = name.find_last_of(L"\\/");
  const auto dot = name.rfind(L'.');
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring system_folder_text() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// Splits a search path at ';', a double-quoted stretch holding ';' (the quotes dropped).
std::vector<std::wstring> split_path(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::wstring current;
  bool quoted = false;
  for (const wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  out.push_back(std::move(current));
  return out;
}

std::wstring own_variable(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(got < n ? got : 0);
  return value;
}

// The program to start: a name with a folder as given; a bare name in the system folder
// first, then on the child's search path, as Windows' own search does but never in the
// program's or the working folder (".exe" added to a name without an extension).
std::optional<std::wstring> resolve_program(const SpawnSpec& spec) {
  const std::wstring program = win::widen(spec.program);
  if (program.empty()) return std::nullopt;
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  std::optional<std::wstring> path_text;
  for (const auto& [name, value] : spec.env) {
    if (name.size() == 4 && ::_wcsicmp(win::widen(name).c_str(), L"PATH") == 0) path_text = win::widen(value.value_or(""));
  }
  if (!path_text) path_text = own_variable(L"PATH");
  std::vector<std::wstring> folders{system_folder_text()};
  for (std::wstring& folder : split_path(*path_text)) folders.push_back(std::move(folder));
  const bool bare = !has_extension(program);
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate.push_back(L'\\');
    candidate += program;
    if (is_file(candidate)) return candidate;
    if (bare && is_file(candidate + L".exe")) return candidate + L".exe";
  }
  return std::nullopt;
}

// The environment block: the program's own variables with the requested changes, sorted.
std::wstring environment_block(const SpawnSpec& spec) {
  std::vector<std::string> inherited;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) inherited.push_back(win::narrow(p));
    ::FreeEnvironmentStringsW(block);
  }
  std::wstring out;
  for (const std::string& entry : windows_environment(inherited, spec.env)) {
    out += win::widen(entry);
    out.push_back(L'\0');
  }
  if (out.empty()) out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

bool is_cmd(const std::string& program) {
  const auto cut = program.find_last_of("\\/");
  std::string name = cut == std::string::npos ? program : program.substr(cut + 1);
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name == "cmd.exe" || name == "cmd";
}

// A handle for one of the child's standard streams, inheritable.
std::error_code child_stream(Stdio mode, DWORD std_handle, bool inbound, Pipe& ours, HANDLE& theirs) {
  theirs = nullptr;
  switch (mode) {
    case Stdio::Pipe:
      if (auto ec = make_pipe(inbound, ours, theirs)) return ec;
      break;
    case Stdio::Null: {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
      theirs = ::CreateFileW(L"NUL", inbound ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (theirs == INVALID_HANDLE_VALUE) {
        theirs = nullptr;
        return last_error();
      }
      break;
    }
    case Stdio::Inherit: {
      HANDLE own = ::GetStdHandle(std_handle);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};  // a windowed program has none
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &theirs, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
        theirs = nullptr;
        return {};
      }
      break;
    }
  }
  return {};
}

// Inheritable handles exist only while one child is being created, so a child started by
// another thread at the same time never receives them (also where the handle list is not
// honoured).
std::mutex g_create_mutex;

}  // namespace

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : state_(std::exchange(other.state_, std::make_unique<State>())) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    state_ = std::move(other.state_);
    other.state_ = std::make_unique<State>();
  }
  return *this;
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::started() const { return state_->process != nullptr; }
std::uint64_t ChildProcess::id() const { return state_->pid; }

std::error_code spawn(const SpawnSpec& spec, ChildProcess& out) {
  out = ChildProcess{};
  const auto program = resolve_program(spec);
  if (!program) return {ERROR_FILE_NOT_FOUND, std::system_category()};

  ChildProcess::State& st = out.state();
  HANDLE theirs[3] = {nullptr, nullptr, nullptr};
  auto close_theirs = [&] {
    for (HANDLE& h : theirs) close_handle(h);
  };
  const Stdio modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
  const DWORD std_handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    if (auto ec = child_stream(modes[i], std_handles[i], i != 0, st.pipes[i], theirs[i])) {
      close_theirs();
      for (Pipe& p : st.pipes) p.close();
      return ec;
    }
  }

  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::wstring command_line = win::widen(windows_command_line(argv, is_cmd(spec.program)));
  std::wstring environment = environment_block(spec);
  std::wstring folder = spec.working_dir ? spec.working_dir->wstring() : std::wstring();

  std::vector<HANDLE> inherited;
  for (HANDLE h : theirs) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T list_size = 0;
  (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) != 0;
  if (have_list && !inherited.empty() &&
      !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    ::DeleteProcThreadAttributeList(attributes);
    have_list = false;
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = theirs[0];
  si.StartupInfo.hStdOutput = theirs[1];
  si.StartupInfo.hStdError = theirs[2];
  if (have_list) si.lpAttributeList = attributes;
  const DWORD flags = spec.creation_flags | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                      (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);

  PROCESS_INFORMATION pi{};
  BOOL created = FALSE;
  std::error_code create_error;
  {
    std::lock_guard lock(g_create_mutex);
    for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    created = ::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(), flags,
                               environment.data(), folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi);
    if (!created) create_error = last_error();
    for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  if (have_list) ::DeleteProcThreadAttributeList(attributes);
  close_theirs();
  if (!created) {
    for (Pipe& p : st.pipes) p.close();
    return create_error;
  }

  // A job of its own holds the child and everything it starts; without one (a system that
  // refuses nested jobs) only the child itself can be stopped directly. No breakaway limit: a
  // descendant asking for CREATE_BREAKAWAY_FROM_JOB is refused, so TerminateJobObject ends
  // the whole tree (JOBOBJECT_BASIC_LIMIT_INFORMATION, "Job Objects" in Microsoft's docs).
  st.job = ::CreateJobObjectW(nullptr, nullptr);
  if (st.job != nullptr && !::AssignProcessToJobObject(st.job, pi.hProcess)) close_handle(st.job);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  st.process = pi.hProcess;
  st.pid = pi.dwProcessId;
  return {};
}

std::error_code try_wait(ChildProcess& process, std::optional<std::uint32_t>& exit_code) {
  ChildProcess::State& st = process.state();
  exit_code.reset();
  if (st.reaped) {
    exit_code = st.exit_code;
    return {};
  }
  if (st.process == nullptr) return {ERROR_INVALID_HANDLE, std::system_category()};
  const DWORD r = ::WaitForSingleObject(st.process, 0);
  if (r == WAIT_TIMEOUT) return {};
  if (r != WAIT_OBJECT_0) return last_error();
  DWORD code = 0;
  if (!::GetExitCodeProcess(st.process, &code)) return last_error();
  st.reaped = true;
  st.exit_code = code;
  exit_code = code;
  return {};
}

std::error_code wait(ChildProcess& process, std::uint32_t& exit_code) {
  ChildProcess::State& st = process.state();
  if (!st.reaped) {
    if (st.process == nullptr) return {ERROR_INVALID_HANDLE, std::system_category()};
    if (::WaitForSingleObject(st.process, INFINITE) != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!::GetExitCodeProcess(st.process, &code)) return last_error();
    st.reaped = true;
    st.exit_code = code;
  }
  exit_code = st.exit_code;
  return {};
}

void kill_process(ChildProcess& process) {
  ChildProcess::State& st = process.state();
  if (st.process != nullptr && !st.reaped) (void)::TerminateProcess(st.process, 1);
}

void kill_tree(ChildProcess& process) {
  ChildProcess::State& st = process.state();
  if (st.job != nullptr) (void)::TerminateJobObject(st.job, 1);
  kill_process(process);
}

bool process_alive(std::uint64_t id) {
  if (id == 0 || id > 0xFFFFFFFFull) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
}

bool pipe_open(const ChildProcess& child, ChildStream stream) { return pipe_of(child, stream).open(); }

void close_pipe(ChildProcess& child, ChildStream stream) { pipe_of(child, stream).close(); }

void close_pipes(ChildProcess& child) {
  for (Pipe& p : child.state().pipes) p.close();
}

namespace {

enum class Io { Pending, Done, Broken };

// Starts a read of at most `size` bytes into the pipe's buffer unless one is on its way.
Io start_read(Pipe& p, DWORD size) {
  if (p.pending) return Io::Pending;
  p.buffer.resize(std::max<DWORD>(1, std::min<DWORD>(size, kPipeBuffer)));
  ::ResetEvent(p.event);
  p.overlapped = OVERLAPPED{};
  p.overlapped.hEvent = p.event;
  if (::ReadFile(p.handle, p.buffer.data(), static_cast<DWORD>(p.buffer.size()), nullptr, &p.overlapped) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    p.pending = true;  // done or not, its result is fetched through the overlapped record
    return Io::Pending;
  }
  return Io::Broken;
}

// The outcome of the operation on its way: Done with its count, Pending, or Broken.
Io finish(Pipe& p, DWORD& count) {
  count = 0;
  if (::GetOverlappedResult(p.handle, &p.overlapped, &count, FALSE)) {
    p.pending = false;
    return Io::Done;
  }
  if (::GetLastError() == ERROR_IO_INCOMPLETE) return Io::Pending;
  p.pending = false;
  return Io::Broken;
}

}  // namespace

void wait_pipes(ChildProcess& child, std::chrono::milliseconds wait) {
  const DWORD timeout = wait.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(wait.count(), 0x7FFFFFFF));
  HANDLE events[3];
  DWORD count = 0;
  for (const ChildStream s : {ChildStream::In, ChildStream::Out, ChildStream::Err}) {
    Pipe& p = pipe_of(child, s);
    if (!p.open()) continue;
    if (s == ChildStream::In && !p.pending) return;  // the input pipe takes bytes now
    if (s != ChildStream::In && start_read(p, kPipeBuffer) == Io::Broken) return;  // its end: readable now
    events[count++] = p.event;
  }
  if (count == 0) {
    if (timeout > 0) ::Sleep(timeout);
    return;
  }
  (void)::WaitForMultipleObjects(count, events, FALSE, timeout);
}

bool read_available(ChildProcess& child, ChildStream stream, std::string& out, std::size_t limit) {
  Pipe& p = pipe_of(child, stream);
  if (!p.open()) return false;
  std::size_t taken = 0;
  while (taken < limit) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kPipeBuffer, limit - taken));
    DWORD n = 0;
    const Io io = start_read(p, want) == Io::Broken ? Io::Broken : finish(p, n);
    if (io == Io::Pending) return true;
    if (io == Io::Broken) {
      p.close();  // end of the pipe (ERROR_BROKEN_PIPE) or an error that ends the reading
      return false;
    }
    out.append(p.buffer.data(), n);
    taken += n;
  }
  return true;
}

std::optional<std::size_t> write_available(ChildProcess& child, std::string_view bytes) {
  Pipe& p = pipe_of(child, ChildStream::In);
  if (!p.open()) return std::nullopt;
  if (!p.pending) {
    if (bytes.empty()) return 0;
    p.buffer.assign(bytes.data(), std::min<std::size_t>(bytes.size(), kPipeBuffer));
    ::ResetEvent(p.event);
    p.overlapped = OVERLAPPED{};
    p.overlapped.hEvent = p.event;
    if (!::WriteFile(p.handle, p.buffer.data(), static_cast<DWORD>(p.buffer.size()), nullptr, &p.overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
      p.close();  // the child closed its end (ERROR_NO_DATA) or another error
      return std::nullopt;
    }
    p.pending = true;
  }
  DWORD n = 0;
  switch (finish(p, n)) {
    case Io::Pending:
      return 0;
    case Io::Done:
      return static_cast<std::size_t>(n);
    case Io::Broken:
      break;
  }
  p.close();
  return std::nullopt;
}

void win::adopt_process_handle(ChildProcess& child, HANDLE process) {
  child = ChildProcess{};
  child.state().process = process;
  child.state().pid = ::GetProcessId(process);
}

std::optional<std::filesystem::path> system_folder() {
  const std::wstring folder = system_folder_text();
  if (folder.empty()) return std::nullopt;
  return std::filesystem::path(folder);
}

}  // namespace corvane::platform
