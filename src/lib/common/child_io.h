#pragma once
// Moving bytes to and from a running child without threads: one poll loop writes the input,
// drains both output pipes (keeping at most `cap` bytes of each and discarding the rest, so a
// chatty child never stalls on a full pipe) and notices when every pipe has closed.
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace corvane {

struct ChildPipes {
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string_view input;
  std::size_t input_pos = 0;

  std::string out;
  std::string err;
  std::size_t out_cap = std::numeric_limits<std::size_t>::max();
  std::size_t err_cap = std::numeric_limits<std::size_t>::max();
  bool out_discarded = false;  // bytes beyond the cap were read and dropped
  bool err_discarded = false;

  ChildPipes() = default;
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;
  ~ChildPipes();

  // Makes the descriptors non-blocking (they stay owned by this record from now on).
  void adopt(int& in, int& out_, int& err_);
  // Waits up to `wait` for any pipe to be ready and services it. Returns at once when no
  // pipe is open.
  void step(std::chrono::milliseconds wait);
  // Whether the output pipes are both closed (end of file seen).
  bool outputs_closed() const { return out_fd < 0 && err_fd < 0; }
  void close_all();
};

}  // namespace corvane
