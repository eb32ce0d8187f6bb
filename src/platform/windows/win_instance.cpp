#include "platform/windows/win_instance.h"

#include <sddl.h>

#include <cstdint>
#include <cstring>

#include "platform/windows/utf16.h"

namespace corvane::platform::win {
namespace {

constexpr std::string_view kTag{"corvane-hand-over-1\0", 20};
constexpr std::size_t kMaxMessage = kMaxHandOver;
constexpr DWORD kIoTimeoutMs = 2000;

void put_length(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

bool take_length(std::string_view& in, std::size_t& n) {
  if (in.size() < 4) return false;
  n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::size_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool take_text(std::string_view& in, std::string& out) {
  std::size_t n = 0;
  if (!take_length(in, n) || n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

std::string last_error_text(const char* what) { return std::string(what) + " failed (" + std::to_string(GetLastError()) + ")"; }

// The security identifier of a process's user, as text ("S-1-5-21-…").
std::optional<std::wstring> token_user_sid(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  std::optional<std::wstring> sid;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// Waits for one overlapped operation; false on time-out or stop (the operation is cancelled).
bool wait_io(HANDLE pipe, OVERLAPPED& ov, HANDLE stop_event, DWORD timeout_ms, DWORD* transferred) {
  HANDLE events[2] = {ov.hEvent, stop_event};
  const DWORD count = stop_event != nullptr ? 2 : 1;
  const DWORD which = WaitForMultipleObjects(count, events, FALSE, timeout_ms);
  if (which != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &ov, &ignored, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &ov, transferred, FALSE) != FALSE;
}

bool read_exact(HANDLE pipe, char* data, std::size_t size, HANDLE stop_event) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    bool ok = ReadFile(pipe, data + done, static_cast<DWORD>(size - done), &got, &ov) != FALSE;
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = wait_io(pipe, ov, stop_event, kIoTimeoutMs, &got);
    else if (ok) GetOverlappedResult(pipe, &ov, &got, FALSE);
    CloseHandle(ov.hEvent);
    if (!ok || got == 0) return false;
    done += got;
  }
  return true;
}

bool write_all(HANDLE pipe, const char* data, std::size_t size, HANDLE stop_event) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD put = 0;
  bool ok = WriteFile(pipe, data, static_cast<DWORD>(size), &put, &ov) != FALSE;
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = wait_io(pipe, ov, stop_event, kIoTimeoutMs, &put);
  else if (ok) GetOverlappedResult(pipe, &ov, &put, FALSE);
  CloseHandle(ov.hEvent);
  return ok && put == size;
}

// A pipe instance only this account may open. The first one also claims the name, so no other
// program can have created it before us.
HANDLE create_pipe(const std::wstring& name, bool first) {
  auto sid = token_user_sid(GetCurrentProcess());
  if (!sid) return INVALID_HANDLE_VALUE;
  const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return INVALID_HANDLE_VALUE;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  HANDLE pipe = CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, 4096, 4096, 0, &attributes);
  LocalFree(descriptor);
  return pipe;
}

enum class Delivery { Delivered, NoListener, Busy };

// Opens the pipe, checks that its server runs as this account, sends and waits for the answer.
Delivery try_hand_over(const std::wstring& pipe_name, const std::string& bytes) {
  HANDLE pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name.c_str(), 200);
      return Delivery::Busy;
    }
    return Delivery::NoListener;
  }
  bool same_account = false;
  ULONG server_pid = 0;
  if (GetNamedPipeServerProcessId(pipe, &server_pid)) {
    if (HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid)) {
      same_account = token_user_sid(server) == token_user_sid(GetCurrentProcess());
      CloseHandle(server);
    }
  }
  if (!same_account) {
    CloseHandle(pipe);
    return Delivery::NoListener;
  }
  std::string framed;
  put_length(framed, bytes.size());
  framed += bytes;
  char answer = 0;
  const bool delivered = write_all(pipe, framed.data(), framed.size(), nullptr) && read_exact(pipe, &answer, 1, nullptr) && answer == 1;
  CloseHandle(pipe);
  return delivered ? Delivery::Delivered : Delivery::NoListener;
}

}  // namespace

std::string encode_hand_over(const HandOver& message) {
  std::string out(kTag);
  auto put_text = [&out](const std::string& text) {
    put_length(out, text.size());
    out += text;
  };
  put_text(message.cwd);
  put_length(out, message.argv.size());
  for (const auto& arg : message.argv) put_text(arg);
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  if (bytes.size() > kMaxMessage || bytes.substr(0, kTag.size()) != kTag) return std::nullopt;
  bytes.remove_prefix(kTag.size());
  HandOver message;
  if (!take_text(bytes, message.cwd)) return std::nullopt;
  std::size_t count = 0;
  if (!take_length(bytes, count) || count > bytes.size() / 4) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    std::string arg;
    if (!take_text(bytes, arg)) return std::nullopt;
    message.argv.push_back(std::move(arg));
  }
  if (!bytes.empty()) return std::nullopt;
  return message;
}

std::optional<InstanceNames> instance_names(const std::string& identifier) {
  auto sid = token_user_sid(GetCurrentProcess());
  if (!sid) return std::nullopt;
  // Backslashes would make the mutex name a path of another namespace.
  std::wstring id = widen(identifier);
  for (auto& c : id) {
    if (c == L'\\' || c == L'/') c = L'_';
  }
  // One instance per account, not per session: "Local\\" is the session's own namespace, so a
  // second sign-in of the same account would run a second program on the same files. The
  // global namespace with the account's SID in the name is what Microsoft's "Kernel object
  // namespaces" page gives for objects shared by every session (a mutex there needs no
  // privilege, unlike a file mapping).
  const std::wstring key = id + L"." + *sid;
  return InstanceNames{L"Global\\" + key, L"\\\\.\\pipe\\" + key};
}

InstanceClaim claim_instance(const InstanceNames& names, const HandOver& message, std::chrono::milliseconds grace) {
  InstanceClaim claim;
  claim.pipe_name = names.pipe;
  claim.mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  if (claim.mutex == nullptr) {
    claim.error = last_error_text("CreateMutexW");
    return claim;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    claim.pipe = create_pipe(names.pipe, true);
    if (claim.pipe == INVALID_HANDLE_VALUE) {
      claim.pipe = nullptr;
      claim.error = last_error_text("CreateNamedPipeW");
    }
    claim.kind = InstanceClaim::Kind::Primary;
    return claim;
  }
  // Another start holds the mutex: hand over once it listens.
  const std::string bytes = encode_hand_over(message);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(grace.count());
  for (;;) {
    const Delivery delivery = try_hand_over(names.pipe, bytes);
    if (delivery == Delivery::Delivered) {
      CloseHandle(claim.mutex);
      claim.mutex = nullptr;
      claim.kind = InstanceClaim::Kind::HandedOver;
      return claim;
    }
    if (GetTickCount64() >= deadline) break;
    if (delivery == Delivery::NoListener) Sleep(50);
  }
  claim.error = "the running instance does not answer";
  return claim;
}

bool HandOverServer::start(InstanceClaim& claim, std::function<void(HandOver)> on_message) {
  if (claim.pipe == nullptr || thread_.joinable()) return false;
  pipe_ = claim.pipe;
  claim.pipe = nullptr;
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  on_message_ = std::move(on_message);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void HandOverServer::serve() {
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ConnectNamedPipe(pipe_, &ov) != FALSE;
    if (!connected) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        DWORD ignored = 0;
        connected = wait_io(pipe_, ov, stop_event_, INFINITE, &ignored);
      }
    }
    CloseHandle(ov.hEvent);
    if (WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0) return;
    if (connected) {
      char length_bytes[4];
      std::string body;
      if (read_exact(pipe_, length_bytes, 4, stop_event_)) {
        std::string_view view(length_bytes, 4);
        std::size_t n = 0;
        take_length(view, n);
        if (n <= kMaxMessage) {
          body.resize(n);
          if (n > 0 && !read_exact(pipe_, body.data(), n, stop_event_)) body.clear();
        }
      }
      if (auto message = decode_hand_over(body)) {
        const char ok = 1;
        // Disconnecting drops unread bytes: the answer is kept until the caller hangs up.
        char ignored = 0;
        if (write_all(pipe_, &ok, 1, stop_event_)) read_exact(pipe_, &ignored, 1, stop_event_);
        if (on_message_) on_message_(std::move(*message));
      }
    }
    DisconnectNamedPipe(pipe_);
  }
}

void HandOverServer::stop() {
  if (stop_event_ != nullptr) SetEvent(stop_event_);
  if (thread_.joinable()) thread_.join();
  if (pipe_ != nullptr) CloseHandle(pipe_);
  if (stop_event_ != nullptr) CloseHandle(stop_event_);
  pipe_ = nullptr;
  stop_event_ = nullptr;
}

void release_instance(InstanceClaim& claim) {
  if (claim.pipe != nullptr) CloseHandle(claim.pipe);
  if (claim.mutex != nullptr) CloseHandle(claim.mutex);
  claim.pipe = nullptr;
  claim.mutex = nullptr;
}

}  // namespace corvane::platform::win
