#include "platform/windows/win_failure.h"

#include <cstdio>
#include <iostream>

#include "platform/windows/utf16.h"
#include "platform/windows/win_log.h"

namespace corvane::platform::win {

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::wstring failure_title(Failure failure) {
  switch (failure) {
    case Failure::EnvironmentFailed:
    case Failure::StartFailed: return L"Corvane 无法启动";
    case Failure::ViewFailed:
    case Failure::ViewsLost: return L"Corvane 界面无法显示";
    case Failure::LastCrash: return L"Corvane 上次意外退出";
  }
  return L"Corvane";
}

std::wstring failure_text(Failure failure, const std::string& code, const std::filesystem::path& log_file) {
  const std::wstring c = widen(code);
  std::wstring text;
  switch (failure) {
    case Failure::EnvironmentFailed:
      text = L"Corvane 的界面组件（Microsoft Edge WebView2）无法启动（错误代码 " + c + L"）。\n\n"
             L"可能的原因：另一个程序正在以不同的设置使用 Corvane 的界面数据文件夹、没有访问该文件夹的权限，"
             L"或 WebView2 运行时已损坏。\n请关闭所有 Corvane 窗口后重试；如仍无法启动，请重新安装 WebView2 运行时。";
      break;
    case Failure::StartFailed:
      text = L"Corvane 启动时出错，无法打开主窗口。\n\n请重新启动 Corvane；如仍无法启动，请查看下面的日志。";
      break;
    case Failure::ViewFailed:
      text = L"Corvane 的界面无法创建（错误代码 " + c + L"），窗口将保持空白。\n\n请重新启动 Corvane。";
      break;
    case Failure::ViewsLost:
      text = L"Corvane 的界面进程意外退出，重新打开界面失败（错误代码 " + c + L"）。\n\n请重新启动 Corvane。";
      break;
    case Failure::LastCrash:
      text = L"Corvane 上次运行时意外退出，崩溃报告已保存在：\n" + c +
             L"\n\n如需帮助，请将该文件和日志一起发送给技术支持。";
      break;
  }
  if (!log_file.empty()) text += L"\n\n详细信息已记录在日志：\n" + log_file.wstring();
  return text;
}

void report_failure(const FailureSink& sink, Failure failure, const std::string& code, const std::string& detail) {
  std::cerr << "error while running Corvane: " << detail << std::endl;
  append_log_line(sink.log_file, detail);
  if (sink.show) sink.show(failure_title(failure), failure_text(failure, code, sink.log_file));
}

}  // namespace corvane::platform::win
