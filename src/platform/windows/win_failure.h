#pragma once
// What a failure of the window's program shows the user and leaves behind: a message box in
// Chinese (through a seam, so tests record it and test runs print it) and a line in the log
// under the local data folder, where a program started from Explorer keeps what it cannot
// write to standard error.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace corvane::platform::win {

// Shows one message box: its title and text.
using MessageBoxShow = std::function<void(const std::wstring& title, const std::wstring& text)>;

struct FailureSink {
  MessageBoxShow show;             // unset: nothing is shown
  std::filesystem::path log_file;  // empty: nothing is written
};

// The failures the user is told of, each with its own box.
enum class Failure {
  EnvironmentFailed,  // the WebView2 environment cannot be created at start
  StartFailed,        // the start cannot go on (no main window, no data folder, set-up failed)
  ViewFailed,         // a window's web view cannot be made or set up
  ViewsLost,          // the browser process ended and the views cannot be made again
  LastCrash,          // the previous run crashed; `detail` is the dump's path
};

// The box's title and text for `failure` (`code` is the HRESULT text where there is one),
// ending with where the log is.
std::wstring failure_title(Failure failure);
std::wstring failure_text(Failure failure, const std::string& code, const std::filesystem::path& log_file);

// Writes `detail` (English, for support) to the log and standard error, then shows the box.
void report_failure(const FailureSink& sink, Failure failure, const std::string& code, const std::string& detail);

// "0x80070005" for an HRESULT.
std::string hresult_text(HRESULT hr);

}  // namespace corvane::platform::win
