#pragma once
// The program under a small parent of its own (Linux). WebKitGTK's process launcher reads a new
// web process's id from a socket the process writes to as the first thing it does; when the
// process dies before that (a crash while it starts: a driver fault, a missing library, memory
// pressure, a kill), the launcher raises a fatal GLib error ("readPIDFromPeer: Unexpected short
// read from PID socket", then SIGTRAP) inside the program, whatever the sandbox setting. Nothing
// the program can set or order avoids it, so the first process of a start only starts the
// program again as its child and waits: a child that ends by a crash signal is started once
// more, showing the crash notice instead of its page; any other end (an exit with its code, the
// user's quit, a signal sent from outside) is the parent's own end too.
//
// The parent holds nothing of the program (no display, no bus name, no lock file, no tray): the
// single instance, the tray and the windows stay with the child. Signals sent to the parent to
// end it reach the child; the child ends with the parent (PR_SET_PDEATHSIG). A driven run
// (CORVANE_AUTOMATION=1) is not supervised: its WebDriver session lives in the one process the
// driver started.
//
// The rules here are plain functions (tested without a display); gtk_supervisor.cpp starts and
// waits for the child.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The child's marker: the parent's process id, and whether the child shows the notice. Read and
// removed by the child at once, so nothing the program starts inherits it.
inline constexpr const char* kSupervisorVariable = "CORVANE_SUPERVISOR";

struct SupervisedStart {
  long parent = 0;      // the supervising parent's process id
  bool notice = false;  // started again after a crash: the main window shows the notice
};

std::string supervisor_marker(const SupervisedStart& start);
// None for anything but a marker written by supervisor_marker.
std::optional<SupervisedStart> parse_supervisor_marker(std::string_view text);

enum class ChildEndKind { Exited, Signalled };

struct ChildEnd {
  ChildEndKind kind = ChildEndKind::Exited;
  int number = 0;  // the exit code, or the signal that ended it
};

// A child that ends within this time of its start ended quickly: a crash then is started again
// only while the quick restarts in a row stay within the limit.
inline constexpr std::int64_t kQuickEndMicros = 30'000'000;
inline constexpr int kQuickRestartLimit = 1;

// What the parent has seen so far.
struct Supervision {
  int quick_restarts = 0;  // restarts in a row whose child then ended quickly
};

enum class AfterChildEnd {
  RestartWithNotice,  // start the child again, showing the notice
  PassOn              // end the parent as the child ended (its exit code, or its signal)
};

// A signal by which the program ends when it fails itself (a fatal GLib error or a failed
// assertion, an abort, a fault), as opposed to one sent to end it (SIGTERM, SIGINT, SIGKILL, …).
bool crash_signal(int signal_number);

// The child ended as `end` after `lived_micros` since its start.
AfterChildEnd after_child_end(Supervision& supervision, const ChildEnd& end, std::int64_t lived_micros);

// In the child: whether this start is the one after a crash, which shows the notice
// (set by supervise_program, desktop_factory.h).
bool started_again_after_crash();

// The process's own arguments, as it was started (/proc/self/cmdline; main reads none): the
// parent starts its child with them, and a second start hands them to the first.
std::vector<std::string> own_command_line();

}  // namespace corvane::platform
