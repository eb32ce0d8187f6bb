#pragma once
// The single instance on Windows: a named mutex says whether the program already runs for this
// account, and a named pipe beside it takes a later start's working folder and arguments to the
// running instance, which then shows its window. Both names carry the identifier and the
// account's security identifier; the pipe admits this account only and no remote clients.
// Plain Win32, no window: it is tested between two real processes.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::platform::win {

struct HandOver {
  std::string cwd;
  std::vector<std::string> argv;
};

// The largest message a second start may send.
inline constexpr std::size_t kMaxHandOver = 64 * 1024;

// Length-prefixed UTF-8 behind a fixed tag; decoding refuses anything malformed or oversized.
std::string encode_hand_over(const HandOver& message);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

struct InstanceNames {
  std::wstring mutex;  // Global\<identifier>.<SID>: one per account, across sessions
  std::wstring pipe;   // \\.\pipe\<identifier>.<SID>
};

// The names for `identifier` and the account running this process; none when the account's
// identifier cannot be read.
std::optional<InstanceNames> instance_names(const std::string& identifier);

struct InstanceClaim {
  enum class Kind {
    Primary,     // this process is the instance: serve_hand_overs takes later starts
    HandedOver,  // the running instance took the message; this start ends with code 0
    Unavailable  // the facility could not be set up; run without it (error says why)
  };
  Kind kind = Kind::Unavailable;
  HANDLE mutex = nullptr;  // held for the life of the process
  HANDLE pipe = nullptr;   // the first pipe instance (overlapped), when primary
  std::wstring pipe_name;
  std::string error;
};

// Claims the instance or hands `message` to the running one. A running instance that does not
// listen yet is waited for up to `grace`; after that this start runs on its own.
InstanceClaim claim_instance(const InstanceNames& names, const HandOver& message,
                             std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

// Serves the claim's pipe on a thread of its own: every well-formed message of this account
// reaches `on_message` (on that thread). Stopped and joined by stop() or the destructor.
class HandOverServer {
 public:
  HandOverServer() = default;
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;
  ~HandOverServer() { stop(); }

  // Takes over claim.pipe (the claim keeps its mutex).
  bool start(InstanceClaim& claim, std::function<void(HandOver)> on_message);
  void stop();

 private:
  void serve();

  HANDLE pipe_ = nullptr;
  HANDLE stop_event_ = nullptr;
  std::function<void(HandOver)> on_message_;
  std::thread thread_;
};

// Releases a claim's handles (the mutex last).
void release_instance(InstanceClaim& claim);

}  // namespace corvane::platform::win
