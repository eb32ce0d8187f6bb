#include "desktop/desktop_detection.h"

#include <nlohmann/json.hpp>

#include "lib/answer.h"
#include "lib/common/path_text_check.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"

namespace corvane {

namespace {

constexpr const char* kDetectionScript =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $package=Get-AppxPackage -Name 'Claude' -ErrorAction "
    "SilentlyContinue | Select-Object -First 1; if($null -ne $package){Write-Output ($package.Version.ToString() + "
    "'|' + $package.InstallLocation); exit 0}; $root=Join-Path $env:LOCALAPPDATA 'AnthropicClaude'; "
    "$app=Get-ChildItem -LiteralPath $root -Directory -Filter 'app-*' -ErrorAction SilentlyContinue | Where-Object "
    "{ (Test-Path (Join-Path $_.FullName 'Claude.exe')) -and (Test-Path (Join-Path $_.FullName 'resources')) } | "
    "Sort-Object { try {[version]($_.Name -replace '^app-','')}catch{[version]'0.0.0'} } -Descending | "
    "Select-Object -First 1; if($app){Write-Output (($app.Name -replace '^app-','') + '|' + $app.FullName)}";

}  // namespace

ToolStatus parse_desktop_detection(std::string_view output) {
  ToolStatus status;
  status.id = "claude-desktop";
  std::string text = trim(output);
  auto bar = text.find('|');
  if (bar == std::string::npos) return status;
  std::string path = trim(std::string_view(text).substr(bar + 1));
  if (!is_clean_path_text(path)) return status;
  status.installed = true;
  status.version = trim(std::string_view(text).substr(0, bar));
  status.path = std::move(path);
  return status;
}

ToolStatus detect_claude_desktop_package() {
  auto limit = std::chrono::seconds(settings().desktop.detection_timeout_seconds);
  auto run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", kDetectionScript},
                                      std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  std::string out;
  if (run && run->exit_code == 0) out = output_text(run.value()).out;
  return parse_desktop_detection(out);
}

void emit_desktop_progress(const AppHandle& app, const std::string& text) {
  app.emit(kDesktopProgressEvent, json_text(nlohmann::json{{"message", text}}));
}

Status check_desktop_task_mutex() {
  // Only a probe: the mutex is never kept.
  switch (platform::named_mutex_holder(settings().desktop.task_mutex)) {
    case platform::MutexHolder::Nobody:
      return {};
    case platform::MutexHolder::ThisAccount:
      return fail("已有汉化或恢复任务正在运行，请等待完成，不要重复点击");
    case platform::MutexHolder::AnotherAccount:
      break;
  }
  return fail(kDesktopTaskOtherAccountText);
}

}  // namespace corvane
