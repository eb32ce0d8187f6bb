// The stand-in's system calls on Linux.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "standin_os.h"

extern char** environ;

namespace corvane::standin {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::filesystem::path to_path(const std::string& utf8) { return utf8; }

std::string base_path() { return program_path(); }

std::string program_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return out;
}

std::string variable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? v : "";
}

std::string current_folder() {
  char cwd[4096] = {0};
  return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

std::string read_stdin() {
  std::string out;
  if (::isatty(0)) return out;  // a person's terminal, never a test's input
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}

void write_stream(int stream, const std::string& bytes) { write_all(stream == 2 ? 2 : 1, bytes); }

void append_locked(const std::string& path, const std::function<std::string(const std::string& before)>& line) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  write_all(fd, line(read_file(path)));
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

void write_file_no_follow(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, bytes);
  ::close(fd);
}

void place_program(const std::string& from, const std::string& dest) {
  const std::string bytes = read_file(from);
  if (bytes.empty()) throw std::runtime_error("stand-in program missing: " + from);
  const std::filesystem::path d(dest);
  if (d.has_parent_path()) std::filesystem::create_directories(d.parent_path());
  // Written through a close-on-exec descriptor, so a child started by another thread
  // meanwhile never holds the new file open for writing (ETXTBSY).
  const std::string tmp = dest + ".standin-tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("cannot write stand-in: " + tmp);
  write_all(fd, bytes);
  ::close(fd);
  std::filesystem::rename(tmp, dest);
}

bool hold_own_file() {
  static int held = -1;
  if (held < 0) held = ::open(program_path().c_str(), O_RDONLY | O_CLOEXEC);
  return held >= 0;
}

std::uint64_t start_grandchild(long ms) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::_exit(0);
  }
  return pid > 0 ? static_cast<std::uint64_t>(pid) : 0;
}

bool run_as_grandchild(int, char**) { return false; }

}  // namespace corvane::standin
