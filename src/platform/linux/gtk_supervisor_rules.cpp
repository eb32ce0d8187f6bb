/*
 * Writes a supervised start as a text marker and reads it back, and decides from a child's end and
 * lifetime whether it is restarted or its end passed on.
 */
#include <signal.h>

#include <charconv>

#include "platform/linux/gtk_supervisor.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kNoticeSuffix = ":notice";

}  // namespace

std::string supervisor_marker(const SupervisedStart& start) {
  return std::to_string(start.parent) + (start.notice ? std::string(kNoticeSuffix) : std::string());
}

std::optional<SupervisedStart> parse_supervisor_marker(std::string_view text) {
  SupervisedStart start;
  // The strict comparison leaves a bare ":notice" uncut, so the digit check below refuses it.
  if (text.size() > kNoticeSuffix.size() && text.substr(text.size() - kNoticeSuffix.size()) == kNoticeSuffix) {
    start.notice = true;
    text.remove_suffix(kNoticeSuffix.size());
  }
  // Refuses a sign, zero and leading zeros: "0123" fails, while "123:notice" gives parent 123 with
  // the notice set.
  if (text.empty() || text.front() < '1' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), start.parent);
  // A number out of range sets the error; "12x" stops the parse before the end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return start;
}

bool crash_signal(int signal_number) {
  switch (signal_number) {
    case SIGTRAP:  // g_error, WebKit's release assertions
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
      return true;
    default:
      return false;
  }
}

AfterChildEnd after_child_end(Supervision& supervision, const ChildEnd& end, std::int64_t lived_micros) {
  // A child that lived long ended on its own account: the count of quick ends starts afresh.
  if (lived_micros >= kQuickEndMicros) supervision.quick_restarts = 0;
  if (end.kind != ChildEndKind::Signalled || !crash_signal(end.number)) return AfterChildEnd::PassOn;
  // The count stays in the caller's supervision, so quick crashes add up across calls until the
  // limit.
  if (supervision.quick_restarts >= kQuickRestartLimit) return AfterChildEnd::PassOn;
  ++supervision.quick_restarts;
  return AfterChildEnd::RestartWithNotice;
}

}  // namespace corvane::platform
