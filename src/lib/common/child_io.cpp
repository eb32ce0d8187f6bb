#include "lib/common/child_io.h"

namespace corvane {
using platform::ChildStream;

namespace {

// Bytes taken from one pipe in one go, so a fast child cannot keep a step busy forever.
constexpr std::size_t kReadPerStep = 1 << 20;

// Reads what is available, keeping what fits under the cap.
void drain(platform::ChildProcess& child, ChildStream stream, std::string& buffer, std::size_t cap, bool& discarded) {
  std::string chunk;
  (void)platform::read_available(child, stream, chunk, kReadPerStep);
  const std::size_t room = buffer.size() < cap ? cap - buffer.size() : 0;
  const std::size_t keep = chunk.size() < room ? chunk.size() : room;
  buffer.append(chunk, 0, keep);
  if (keep < chunk.size()) discarded = true;
}

}  // namespace

ChildPipes::~ChildPipes() { close_all(); }

void ChildPipes::start() {
  if (input_pos >= input.size()) platform::close_pipe(child_, ChildStream::In);
}

void ChildPipes::close_all() { platform::close_pipes(child_); }

bool ChildPipes::outputs_closed() const {
  return !platform::pipe_open(child_, ChildStream::Out) && !platform::pipe_open(child_, ChildStream::Err);
}

void ChildPipes::step(std::chrono::milliseconds wait) {
  platform::wait_pipes(child_, wait);
  if (platform::pipe_open(child_, ChildStream::In)) {
    if (const auto written = platform::write_available(child_, input.substr(input_pos))) {
      input_pos += *written;
      if (input_pos >= input.size()) platform::close_pipe(child_, ChildStream::In);
    } else {
      input_pos = input.size();  // the child closed its end: the rest cannot be delivered
    }
  }
  if (platform::pipe_open(child_, ChildStream::Out)) drain(child_, ChildStream::Out, out, out_cap, out_discarded);
  if (platform::pipe_open(child_, ChildStream::Err)) drain(child_, ChildStream::Err, err, err_cap, err_discarded);
}

}  // namespace corvane
