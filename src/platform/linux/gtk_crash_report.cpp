// A fatal signal leaves a short report on standard error before the process ends as it would
// have: which signal, and the stack of the thread that took it. Only async-signal-safe calls
// run inside the handler (backtrace is loaded once up front so it does not allocate there).
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/gtk_desktop.h"

namespace corvane::platform {
namespace {

void write_text(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void on_fatal_signal(int signal_number) {
  write_text("\nCorvane ended by a fatal signal: ");
  write_text(strsignal(signal_number));
  write_text("\n");
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
  // The default action next: the exit status and any core dump stay what they would be.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void install_crash_report() {
  void* warm[1];
  backtrace(warm, 1);
  // Its own stack, so a stack overflow is reported too.
  static char alternate[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // SIGTRAP too: WebKit's and JavaScriptCore's failed release assertions end the process with a
  // breakpoint instruction.
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace corvane::platform
