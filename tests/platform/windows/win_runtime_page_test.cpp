// The missing-runtime box names Microsoft's Chinese download page, asks whether to open it and
// opens it only on Yes: what the installer offers for the same lack.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/utf16.h"
#include "platform/windows/win_runtime.h"

namespace corvane::platform::win {
namespace {

TEST(WinRuntimePage, TheBoxOffersTheChinesePageAndOpensItOnYes) {
  const std::string text = narrow(missing_runtime_text());
  EXPECT_NE(text.find("https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"), std::string::npos) << text;
  EXPECT_NE(text.find("现在打开下载页面吗？"), std::string::npos) << text;

  for (const bool yes : {true, false}) {
    std::wstring asked_title, asked_text;
    std::optional<std::string> opened;
    offer_runtime_page(
        missing_runtime_title(), missing_runtime_text(),
        [&](const std::wstring& t, const std::wstring& x) {
          asked_title = t;
          asked_text = x;
          return yes;
        },
        [&](const std::string& url) { opened = url; });
    EXPECT_EQ(asked_title, missing_runtime_title());
    EXPECT_EQ(asked_text, missing_runtime_text());
    if (yes) {
      EXPECT_EQ(opened, std::optional<std::string>(kRuntimeDownloadUrl));
    } else {
      EXPECT_FALSE(opened.has_value()) << *opened;
    }
  }
}

}  // namespace
}  // namespace corvane::platform::win
