#pragma once
// Single instance without a session bus: a lock file held with flock plus a UNIX socket
// beside it. The first start holds the lock and listens; a later start connects, hands over
// its working folder and arguments and ends. A socket that refuses connections means no
// instance is running, so a stale lock or socket left by a crash never swallows a start.
// Plain POSIX: no GTK here, so it can be tested without a display.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

struct InstanceEndpoint {
  std::filesystem::path lock_path;
  std::filesystem::path socket_path;
};

// The lock and socket for `identifier` in `dir`.
InstanceEndpoint instance_endpoint(const std::filesystem::path& dir, const std::string& identifier);

// XDG_RUNTIME_DIR when it is an absolute folder, else LOCALAPPDATA/Corvane (created).
std::optional<std::filesystem::path> instance_folder();

struct HandOver {
  std::string cwd;
  std::vector<std::string> argv;
};

std::string encode_hand_over(const HandOver& message);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

struct InstanceClaim {
  enum class Kind {
    Primary,     // this process is the instance; listen_fd accepts later starts
    HandedOver,  // a running instance took the message; this start ends with code 0
    Unavailable  // the facility could not be set up; run without it (error says why)
  };
  Kind kind = Kind::Unavailable;
  int lock_fd = -1;    // held for the life of the process (-1 when the lock was not ours)
  int listen_fd = -1;  // non-blocking listening socket
  std::string error;
};

// Claims the instance or hands `message` to the running one. When the lock is held but
// nobody answers on the socket, waits up to `grace` for a starting instance to listen,
// then starts anyway.
InstanceClaim claim_instance(const InstanceEndpoint& endpoint, const HandOver& message,
                             std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

// Accepts one waiting connection of the same user and reads its message (waits at most
// `timeout` for the bytes). None when nothing is waiting, the peer is another user or the
// message is malformed.
std::optional<HandOver> accept_hand_over(int listen_fd,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// Releases a claim (closes the socket and lock; removes the socket file when ours).
void release_instance(InstanceClaim& claim, const InstanceEndpoint& endpoint);

}  // namespace corvane::platform
