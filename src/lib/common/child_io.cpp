#include "lib/common/child_io.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/process.h"

namespace corvane {

ChildPipes::~ChildPipes() { close_all(); }

void ChildPipes::adopt(int& in, int& out_, int& err_) {
  in_fd = in;
  out_fd = out_;
  err_fd = err_;
  in = out_ = err_ = -1;
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) platform::set_nonblocking(fd);
  }
  if (in_fd >= 0 && input.empty()) platform::close_fd(in_fd);
}

void ChildPipes::close_all() {
  platform::close_fd(in_fd);
  platform::close_fd(out_fd);
  platform::close_fd(err_fd);
}

namespace {

// Reads what is available; closes the descriptor at end of file or on a read error.
void drain(int& fd, std::string& buffer, std::size_t cap, bool& discarded) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      const std::size_t room = buffer.size() < cap ? cap - buffer.size() : 0;
      const std::size_t keep = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
      buffer.append(chunk, keep);
      if (keep < static_cast<std::size_t>(n)) discarded = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    platform::close_fd(fd);  // end of file, or an error that ends the reading
    return;
  }
}

}  // namespace

void ChildPipes::step(std::chrono::milliseconds wait) {
  pollfd fds[3];
  int count = 0;
  int in_slot = -1, out_slot = -1, err_slot = -1;
  if (in_fd >= 0) {
    in_slot = count;
    fds[count++] = {in_fd, POLLOUT, 0};
  }
  if (out_fd >= 0) {
    out_slot = count;
    fds[count++] = {out_fd, POLLIN, 0};
  }
  if (err_fd >= 0) {
    err_slot = count;
    fds[count++] = {err_fd, POLLIN, 0};
  }
  if (count == 0) {
    if (wait.count() > 0) ::usleep(static_cast<useconds_t>(wait.count()) * 1000);
    return;
  }
  const int timeout = wait.count() < 0 ? 0 : static_cast<int>(wait.count());
  const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
  if (ready <= 0) return;
  if (in_slot >= 0 && fds[in_slot].revents != 0) {
    if (fds[in_slot].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      platform::close_fd(in_fd);  // the child closed its end: the rest cannot be delivered
    } else {
      while (input_pos < input.size()) {
        const ssize_t n = ::write(in_fd, input.data() + input_pos, input.size() - input_pos);
        if (n > 0) {
          input_pos += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        input_pos = input.size();  // EPIPE or another error ends the writing
      }
      if (input_pos >= input.size()) platform::close_fd(in_fd);
    }
  }
  if (out_slot >= 0 && fds[out_slot].revents != 0) drain(out_fd, out, out_cap, out_discarded);
  if (err_slot >= 0 && fds[err_slot].revents != 0) drain(err_fd, err, err_cap, err_discarded);
}

}  // namespace corvane
