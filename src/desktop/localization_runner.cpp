// The elevated run of the localisation script: the consent prompt, the wait in steps and the
// progress read from the script's log.
#include <chrono>
#include <string>
#include <utility>

#include "desktop/desktop_detection.h"
#include "desktop/localization_run.h"
#include "lib/common/settings.h"
#include "platform/elevated_process.h"

namespace corvane {

Result<std::int32_t> run_elevated_localization(const AppHandle& app, const std::string& program,
                                               const std::string& encoded_script,
                                               const std::filesystem::path& log_path) {
  using Clock = std::chrono::steady_clock;
  const auto& config = settings().desktop.localization;
  auto start = platform::start_elevated(
      program, "-NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + encoded_script);
  if (start.error == platform::kErrorCancelled) return static_cast<std::int32_t>(platform::kErrorCancelled);
  if (start.error != 0) {
    return fail("无法启动汉化，请确认管理员授权（系统代码 " + std::to_string(start.error) + "）");
  }
  if (!start.has_process) return fail("汉化已启动，但未取得进程句柄；请等待窗口完成，勿重复执行");

  const auto began = Clock::now();
  auto last_report = began - std::chrono::seconds(3);  // the first report follows the first step
  std::string log_text;  // the log only grows: a read that found nothing keeps the stage reached
  for (;;) {
    std::uint32_t exit_code = 0;
    switch (platform::wait_elevated(start.process, config.wait_step, exit_code)) {
      case platform::ElevatedWait::Exited:
        return static_cast<std::int32_t>(exit_code);
      case platform::ElevatedWait::Failed:
        return fail("无法继续监测汉化进程，请查看管理员窗口；勿重复执行");
      case platform::ElevatedWait::TimedOut:
        break;
    }
    const auto now = Clock::now();
    if (now - last_report < config.report_interval) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - began);
    if (std::string tail = read_log_tail(log_path); !tail.empty()) log_text = std::move(tail);
    emit_desktop_progress(app, localization_progress_text(localization_step_text(log_text), elapsed,
                                                          config.long_run_note));
    last_report = now;
  }
}

}  // namespace corvane
