#include "platform/page_crash.h"

namespace corvane::platform {

const char* const kCrashNoticeHtml =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Corvane</title></head>"
    "<body style=\"margin:0;display:flex;align-items:center;justify-content:center;height:100vh;"
    "font:16px 'Noto Sans CJK SC','Microsoft YaHei',sans-serif;color:#333;background:#f6f7f9\">"
    "<p id=\"corvane-crash-notice\">页面意外退出，请重新打开 Corvane</p></body></html>";

AfterPageEnd page_ended(PageEnds& ends, std::int64_t now_micros) {
  const bool again = ends.last_micros != 0 && now_micros - ends.last_micros < kPageEndAgainMicros;
  ends.last_micros = now_micros;
  ends.notice = again;
  return again ? AfterPageEnd::ShowNotice : AfterPageEnd::Reload;
}

bool reload_after_notice(PageEnds& ends) {
  if (!ends.notice) return false;
  ends = PageEnds{};
  return true;
}

}  // namespace corvane::platform
