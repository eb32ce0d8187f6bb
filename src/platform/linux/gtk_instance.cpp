/*
 * Lets one process per endpoint act as the instance and passes later starts to it. claim_instance
 * tries the lock first: the winner listens on the socket, and a loser encodes its folder and
 * arguments and sends them there, retrying until the grace time ends. The listening process takes
 * these messages with accept_hand_over, which does not block when none is waiting, and gives up
 * its claim with release_instance. Both ends compare user ids before any message bytes pass.
 */
#include "platform/linux/gtk_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

// The length is given because the text ends in a NUL that belongs to the magic: 19 characters and
// the NUL make 20 bytes.
constexpr std::string_view kMagic{"corvane-hand-over-1\0", 20};
// Limit for the receiver, in bytes; accept_hand_over drops a message that grows beyond it.
constexpr std::size_t kMaxMessage = 64 * 1024;

// Reads errno, so it has to run before another system call, such as a close, can change it.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // A path as long as sun_path is refused too, since the zeroed address must keep one NUL after
  // the copied bytes.
  if (p.empty() || p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

// Asks the kernel, not the peer, who is at the other end; a failed query counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that could end the process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Delivery { Delivered, NoListener };

// Connects to the socket and hands the message over. A refused or missing socket, or one
// served by another user, counts as no listener.
Delivery try_hand_over(const fs::path& socket_path, const std::string& bytes) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return Delivery::NoListener;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Delivery::NoListener;
  // Two seconds per blocking send, so a listener that stops reading cannot hold this start
  // forever; a send that times out makes write_all fail.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !same_user(fd)) {
    ::close(fd);
    return Delivery::NoListener;
  }
  // Delivered means the kernel took all bytes; no reply is awaited. The shutdown that follows
  // gives the receiver its end of stream, the only mark of a complete message.
  const bool sent = write_all(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  return sent ? Delivery::Delivered : Delivery::NoListener;
}

// Binds and listens on the socket path, replacing a stale socket file (never any other kind of file).
int listen_on(const fs::path& socket_path, std::string& error) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    error = "instance socket path too long: " + socket_path.string();
    return -1;
  }
  struct stat st{};
  // lstat does not follow links, so a symbolic link at this path is refused even if it points to a
  // socket.
  if (::lstat(socket_path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "not a socket: " + socket_path.string();
      return -1;
    }
    ::unlink(socket_path.c_str());
  }
  // Non-blocking, so that accept_hand_over returns at once when no start is waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno_text("socket");
    return -1;
  }
  // The mask applies while bind creates the socket file: 0777 without 0177 leaves 0600, access for
  // the owner only.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    error = errno_text("bind " + socket_path.string());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Characters outside the plain set, the slash among them, become underscores so the names stay
// inside dir: "a/b c" gives "a_b_c.instance.lock" and "a_b_c.instance.sock".
InstanceEndpoint instance_endpoint(const fs::path& dir, const std::string& identifier) {
  std::string safe;
  for (char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  if (safe.empty()) safe = "corvane";
  return InstanceEndpoint{dir / (safe + ".instance.lock"), dir / (safe + ".instance.sock")};
}

std::optional<fs::path> instance_folder() {
  std::error_code ec;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    fs::path p(*runtime);
    if (p.is_absolute() && fs::is_directory(p, ec)) return p;
  }
  auto local = known_folder(KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  fs::path dir = *local / "Corvane";
  // The error code is not looked at here; the directory check after it decides.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// Layout: magic, folder, then a NUL before each argument. Folder "/tmp" with arguments "app" and
// "x" gives "/tmp\0app\0x" after the magic, so an empty argument survives but a NUL inside one
// would split it.
std::string encode_hand_over(const HandOver& message) {
  std::string out(kMagic);
  out += message.cwd;
  for (const auto& arg : message.argv) {
    out += '\0';
    out += arg;
  }
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  HandOver message;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\0', start);
    // The last field has no NUL after it and runs to the end. At least one field is therefore
    // stored, even for an empty rest, and front() below is valid.
    fields.emplace_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  message.cwd = std::move(fields.front());
  message.argv.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return message;
}

InstanceClaim claim_instance(const InstanceEndpoint& endpoint, const HandOver& message,
                             std::chrono::milliseconds grace) {
  InstanceClaim claim;
  const std::string bytes = encode_hand_over(message);
  const int lock_fd = ::open(endpoint.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    claim.error = errno_text("open " + endpoint.lock_path.string());
    return claim;
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // The lock is tried again in each round, so a start also becomes the instance when the holder
    // ends during the wait.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      claim.kind = InstanceClaim::Kind::Primary;
      claim.lock_fd = lock_fd;
      // A failed listen leaves kind at Primary, with listen_fd at -1 and the reason in error.
      claim.listen_fd = listen_on(endpoint.socket_path, claim.error);
      return claim;
    }
    if (try_hand_over(endpoint.socket_path, bytes) == Delivery::Delivered) {
      ::close(lock_fd);
      claim.kind = InstanceClaim::Kind::HandedOver;
      return claim;
    }
    // Checked after the attempts, so even a grace of zero tries the lock and the socket once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The lock is held by a process that does not answer: start anyway and serve later starts.
  ::close(lock_fd);
  // lock_fd stays -1 here, as the lock still belongs to the other process; listen_on puts a new
  // socket in place of the old one.
  claim.kind = InstanceClaim::Kind::Primary;
  claim.listen_fd = listen_on(endpoint.socket_path, claim.error);
  return claim;
}

std::optional<HandOver> accept_hand_over(int listen_fd, std::chrono::milliseconds timeout) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return std::nullopt;
  if (!same_user(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  // One deadline covers the whole message; bytes that trickle in do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  bool complete = false;
  // Exactly 65536 bytes still allow another read to find the end of stream; one byte more leaves
  // the loop with complete unset, and the message is dropped.
  while (bytes.size() <= kMaxMessage) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      complete = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  ::close(fd);
  if (!complete) return std::nullopt;
  return decode_hand_over(bytes);
}

// The socket file goes before the lock: in the other order a new start could take the lock and
// bind, and then lose its fresh socket file to this unlink. The descriptors are reset to -1, so a
// second call does nothing.
void release_instance(InstanceClaim& claim, const InstanceEndpoint& endpoint) {
  if (claim.listen_fd >= 0) {
    ::close(claim.listen_fd);
    ::unlink(endpoint.socket_path.c_str());
    claim.listen_fd = -1;
  }
  if (claim.lock_fd >= 0) {
    ::close(claim.lock_fd);
    claim.lock_fd = -1;
  }
}

}  // namespace corvane::platform
