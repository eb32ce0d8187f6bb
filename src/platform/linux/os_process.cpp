// Child processes on Linux: posix_spawn into a new process group, pipes made close-on-exec so
// that concurrent children never inherit each other's ends, and non-blocking on this side.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <thread>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/process.h"

extern char** environ;

namespace corvane::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Pipes with both ends close-on-exec; posix_spawn's dup2 clears the flag on the child's copy.
std::error_code make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error();
  return {};
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::uint32_t decode_status(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0xFFFFFFFFu;
}

// The environment of the child as "NAME=value" texts.
std::vector<std::string> child_environment(const SpawnSpec& spec) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (!vars.count(name)) order.push_back(name);
    vars[name] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : spec.env) {
    if (value) {
      if (!vars.count(name)) order.push_back(name);
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& name : order) {
    auto it = vars.find(name);
    if (it != vars.end()) out.push_back(name + "=" + it->second);
  }
  return out;
}

std::string child_path_list(const SpawnSpec& spec) {
  for (const auto& [name, value] : spec.env) {
    if (name == "PATH") return value.value_or("");
  }
  const char* p = std::getenv("PATH");
  return p ? p : "";
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int fds[3] = {-1, -1, -1};  // In (write end), Out and Err (read ends)
  bool reaped = false;
  std::uint32_t exit_code = 0;  // valid once reaped
};

namespace {

int& fd_of(ChildProcess& child, ChildStream stream) { return child.state().fds[static_cast<int>(stream)]; }
int fd_of(const ChildProcess& child, ChildStream stream) { return child.state().fds[static_cast<int>(stream)]; }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : state_(std::exchange(other.state_, std::make_unique<State>())) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close_pipes(*this);
    state_ = std::move(other.state_);
    other.state_ = std::make_unique<State>();
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (state_) close_pipes(*this);
}

bool ChildProcess::started() const { return state_->pid > 0; }
std::uint64_t ChildProcess::id() const { return state_->pid > 0 ? static_cast<std::uint64_t>(state_->pid) : 0; }

bool pipe_open(const ChildProcess& child, ChildStream stream) { return fd_of(child, stream) >= 0; }

void close_pipe(ChildProcess& child, ChildStream stream) { close_fd(fd_of(child, stream)); }

void close_pipes(ChildProcess& child) {
  for (int& fd : child.state().fds) close_fd(fd);
}

void wait_pipes(ChildProcess& child, std::chrono::milliseconds wait) {
  pollfd fds[3];
  nfds_t count = 0;
  for (const ChildStream s : {ChildStream::In, ChildStream::Out, ChildStream::Err}) {
    const int fd = fd_of(child, s);
    if (fd >= 0) fds[count++] = {fd, static_cast<short>(s == ChildStream::In ? POLLOUT : POLLIN), 0};
  }
  const int timeout = wait.count() < 0 ? 0 : static_cast<int>(std::min<long long>(wait.count(), 1 << 30));
  if (count == 0) {
    if (timeout > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return;
  }
  (void)::poll(fds, count, timeout);
}

bool read_available(ChildProcess& child, ChildStream stream, std::string& out, std::size_t limit) {
  int& fd = fd_of(child, stream);
  if (fd < 0) return false;
  char chunk[65536];
  std::size_t taken = 0;
  while (taken < limit) {
    const std::size_t want = std::min(sizeof chunk, limit - taken);
    const ssize_t n = ::read(fd, chunk, want);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    close_fd(fd);  // end of file, or an error that ends the reading
    return false;
  }
  return true;
}

std::optional<std::size_t> write_available(ChildProcess& child, std::string_view bytes) {
  int& fd = fd_of(child, ChildStream::In);
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close_fd(fd);  // EPIPE or another error ends the writing
    return std::nullopt;
  }
  return done;
}

namespace {

std::optional<std::string> resolve_program(const std::string& program, const std::string& path_list) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::error_code spawn(const SpawnSpec& spec, ChildProcess& out) {
  out = ChildProcess{};
  auto resolved = resolve_program(spec.program, child_path_list(spec));
  if (!resolved) return {ENOENT, std::generic_category()};
  // A relative program is the caller's, not one under the child's working folder (the child
  // changes folder before the program is loaded).
  if (!resolved->empty() && resolved->front() != '/') {
    std::error_code abs_ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*resolved, abs_ec);
    if (!abs_ec) *resolved = absolute.string();
  }

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  std::error_code ec;
  if (spec.stdin_mode == Stdio::Pipe && (ec = make_pipe(in_pipe))) return close_all(), ec;
  if (spec.stdout_mode == Stdio::Pipe && (ec = make_pipe(out_pipe))) return close_all(), ec;
  if (spec.stderr_mode == Stdio::Pipe && (ec = make_pipe(err_pipe))) return close_all(), ec;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto stream = [&](Stdio mode, int child_fd, int pipe_end, int open_flags) {
    switch (mode) {
      case Stdio::Null:
        posix_spawn_file_actions_addopen(&actions, child_fd, "/dev/null", open_flags, 0);
        break;
      case Stdio::Pipe:
        posix_spawn_file_actions_adddup2(&actions, pipe_end, child_fd);
        break;
      case Stdio::Inherit:
        break;
    }
  };
  stream(spec.stdin_mode, 0, in_pipe[0], O_RDONLY);
  stream(spec.stdout_mode, 1, out_pipe[1], O_WRONLY);
  stream(spec.stderr_mode, 2, err_pipe[1], O_WRONLY);
  if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);  // the child gets SIGPIPE back
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_all();
    return {rc, std::generic_category()};
  }
  ChildProcess::State& st = out.state();
  st.pid = pid;
  st.fds[0] = in_pipe[1];
  st.fds[1] = out_pipe[0];
  st.fds[2] = err_pipe[0];
  for (const int fd : st.fds) {
    if (fd >= 0) set_nonblocking(fd);
  }
  return {};
}

std::error_code try_wait(ChildProcess& process, std::optional<std::uint32_t>& exit_code) {
  ChildProcess::State& child = process.state();
  exit_code.reset();
  if (child.reaped) {
    exit_code = child.exit_code;
    return {};
  }
  if (child.pid <= 0) return {ECHILD, std::generic_category()};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return last_error();
  if (r == 0) return {};
  child.reaped = true;
  child.exit_code = decode_status(status);
  exit_code = child.exit_code;
  return {};
}

std::error_code wait(ChildProcess& process, std::uint32_t& exit_code) {
  ChildProcess::State& child = process.state();
  if (child.reaped) {
    exit_code = child.exit_code;
    return {};
  }
  if (child.pid <= 0) return {ECHILD, std::generic_category()};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return last_error();
  child.reaped = true;
  child.exit_code = decode_status(status);
  exit_code = child.exit_code;
  return {};
}

void kill_process(ChildProcess& process) {
  const ChildProcess::State& child = process.state();
  if (child.pid > 0 && !child.reaped) ::kill(child.pid, SIGKILL);
}

void kill_tree(ChildProcess& process) {
  // The group outlives a reaped leader when grandchildren remain in it.
  if (process.state().pid > 0) ::kill(-process.state().pid, SIGKILL);
  kill_process(process);
}

bool process_alive(std::uint64_t id) {
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  const auto pid = static_cast<pid_t>(id);
  if (::kill(pid, 0) == 0) {
    // A zombie still answers kill(0); look at its state.
    std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(stat_path.c_str(), "r");
    if (f == nullptr) return true;
    char buf[512] = {0};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string s(buf, n);
    const auto close_paren = s.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < s.size()) return s[close_paren + 2] != 'Z';
    return true;
  }
  return errno == EPERM;
}

}  // namespace corvane::platform

namespace corvane::platform {

std::optional<std::filesystem::path> system_folder() { return std::nullopt; }

}  // namespace corvane::platform
