#include "tools/winget.h"

#include <array>

#include "lib/common/settings.h"
#include "lib/common/text.h"

namespace corvane::tools {

namespace {

constexpr std::array<const char*, 4> kBrokenSourceMarkers = {
    "0x8a15000f", "data required by the source is missing", "缺少源所需的数据", "打开源时失败"};

}  // namespace

RunResult run_winget(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  RunResult run = run_command_with_timeout("winget.exe", args, limit);
  if (run.timed_out()) return ChildOutput{1, "", run.error()};
  return run;
}

std::vector<std::string> winget_install_args(const std::string& package, const std::string& location) {
  return {"install",
          "--id",
          package,
          "--exact",
          "--source",
          "winget",
          "--silent",
          "--disable-interactivity",
          "--accept-source-agreements",
          "--accept-package-agreements",
          "--location",
          location};
}

std::vector<std::string> winget_uninstall_args(const std::string& package) {
  return {"uninstall", "--id", package, "--exact", "--source", "winget", "--silent", "--disable-interactivity",
          "--accept-source-agreements"};
}

bool winget_source_broken(const RunResult& outcome) {
  if (!outcome.ok() || outcome->exit_code == 0) return false;
  const OutputText text = output_text(outcome.value());
  const std::string lowered = ascii_lower(text.out + "\n" + text.err);
  for (const char* marker : kBrokenSourceMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

void reset_winget_source() {
  const auto limit = settings().tools.install.winget_source_limit;
  (void)run_command_with_timeout("winget.exe", {"source", "reset", "--force", "--disable-interactivity"}, limit);
  (void)run_command_with_timeout("winget.exe", {"source", "update", "--disable-interactivity"}, limit);
}

std::string format_winget_output(const RunResult& outcome) {
  if (!outcome.ok()) return "";
  const OutputText text = output_text(outcome.value());
  return "\n" + text.out + "\n" + text.err;
}

}  // namespace corvane::tools
