#pragma once
// Moving bytes to and from a running child without threads: one loop writes the input,
// drains both output pipes (keeping at most `cap` bytes of each and discarding the rest, so a
// chatty child never stalls on a full pipe) and notices when every pipe has closed. The pipes
// themselves are the child's (platform/process.h).
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace corvane {

struct ChildPipes {
  std::string_view input;
  std::size_t input_pos = 0;

  std::string out;
  std::string err;
  std::size_t out_cap = std::numeric_limits<std::size_t>::max();
  std::size_t err_cap = std::numeric_limits<std::size_t>::max();
  bool out_discarded = false;  // bytes beyond the cap were read and dropped
  bool err_discarded = false;

  explicit ChildPipes(platform::ChildProcess& child) : child_(child) {}
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;
  ~ChildPipes();

  // Takes over the child's pipes once `input` is set: the input pipe is closed at once when
  // there is nothing to write.
  void start();
  // Waits up to `wait` for any pipe to be ready and services it. Sleeps `wait` when no pipe
  // is open.
  void step(std::chrono::milliseconds wait);
  // Whether the output pipes are both closed (end of file seen).
  bool outputs_closed() const;
  void close_all();

 private:
  platform::ChildProcess& child_;
};

}  // namespace corvane
