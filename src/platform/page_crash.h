#pragma once
// What a window does when its page's web process ends unasked (a crash, a kill, its memory
// limit), whatever the engine: the page is loaded again at once, as after a reload; a second end
// soon after shows a notice instead of a loop of reloads. The notice's advice is to start the
// program again, and that start is handed to the running instance: a start while the notice
// shows loads the page again, and the count of ends starts afresh.
#include <cstdint>

namespace corvane::platform {

// A second end within this time shows the notice.
inline constexpr std::int64_t kPageEndAgainMicros = 30'000'000;

// The notice, a page of its own (no script, no call to the program).
extern const char* const kCrashNoticeHtml;

struct PageEnds {
  std::int64_t last_micros = 0;  // monotonic; 0: never ended
  bool notice = false;           // the notice shows now
};

enum class AfterPageEnd { Reload, ShowNotice };

// The page's web process ended at `now_micros` (monotonic).
AfterPageEnd page_ended(PageEnds& ends, std::int64_t now_micros);

// A second start of the program reached this window: true when the notice showed, and the
// window now loads its page again.
bool reload_after_notice(PageEnds& ends);

}  // namespace corvane::platform
