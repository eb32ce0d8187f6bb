#include "companions/cc_switch.h"

#include <system_error>
#include <thread>

#include "companions/companion_scripts.h"
#include "lib/common/path_utf8.h"
#include "lib/common/io_error.h"
#include "lib/common/path_text_check.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/process.h"
#include "tools/tool_catalogue.h"

namespace corvane::companions {
namespace fs = std::filesystem;

namespace {

void add_pair(std::vector<fs::path>& out, const std::optional<std::string>& base, std::string_view folder) {
  for (const std::string_view name : {"cc-switch.exe", "CC Switch.exe"}) {
    if (auto p = tools::join_candidate(base, std::string(folder) + "/" + std::string(name))) out.push_back(*p);
  }
}

}  // namespace

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  const platform::EntryKind kind = platform::entry_kind(path, ec);
  if (ec || kind == platform::EntryKind::link) return false;
  const auto target = fs::status(path, ec);
  return !ec && fs::exists(target) && !fs::is_directory(target);
}

std::optional<fs::path> first_existing_path(const fs::path& base, std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    fs::path candidate = base / utf8_path(name);
    if (is_plain_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> cc_switch_candidates() {
  std::vector<fs::path> out;
  if (auto root = load_install_root()) add_pair(out, path_utf8(*root), "CC Switch");
  const auto local = platform::env("LOCALAPPDATA");
  if (auto programs = tools::join_candidate(local, "Programs")) add_pair(out, path_utf8(*programs), "CC Switch");
  add_pair(out, local, "CC Switch");
  add_pair(out, platform::env("ProgramFiles"), "CC Switch");
  add_pair(out, platform::env("ProgramFiles(x86)"), "CC Switch");
  return out;
}

std::string cc_switch_query_script() {
  std::string script(cc_switch_uninstall_query_ps1());
  auto quoted = ps_quote(std::string_view(settings().companions.cc_switch_publisher_key));
  const std::string literal = quoted ? *quoted : std::string("''");
  const std::string marker = "{{PUBLISHER}}";
  if (const auto at = script.find(marker); at != std::string::npos) script.replace(at, marker.size(), literal);
  return script;
}

std::optional<QueryHit> read_cc_switch_query(std::string_view answer) {
  const std::string text = trim(answer);
  if (text.empty()) return std::nullopt;
  std::string version;
  std::string path_text;
  if (const auto bar = text.find('|'); bar != std::string::npos) {
    version = trim(std::string_view(text).substr(0, bar));
    path_text = trim(std::string_view(text).substr(bar + 1));
  } else {
    path_text = text;
  }
  // Only an absolute answer is used: a relative one would be taken from the working folder.
  if (path_text.empty() || !is_clean_path_text(path_text) || !utf8_path(path_text).is_absolute()) return std::nullopt;
  const fs::path given = utf8_path(path_text);
  if (is_plain_file(given)) return QueryHit{version, given};
  if (auto inside = first_existing_path(given, {"cc-switch.exe", "CC Switch.exe"})) return QueryHit{version, *inside};
  return std::nullopt;
}

ToolStatus detect_cc_switch_installation() {
  const auto& s = settings().companions;
  for (const auto& candidate : cc_switch_candidates()) {
    // The path as shown: in the system's own separators.
    if (is_plain_file(candidate)) {
      return ToolStatus{"cc-switch", true, file_product_version(candidate), path_utf8(candidate.lexically_normal())};
    }
  }
  const RunResult run = run_command_with_timeout(
      powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", cc_switch_query_script()}, s.uninstall_query_limit);
  if (run && run->exit_code == 0) {
    if (auto hit = read_cc_switch_query(output_text(run.value()).out)) {
      return ToolStatus{"cc-switch", true, hit->version.empty() ? s.cc_switch_version : hit->version,
                        path_utf8(hit->executable.lexically_normal())};
    }
  }
  return ToolStatus{"cc-switch", false, s.cc_switch_version, ""};
}

const std::string& cc_switch_running_script() {
  static const std::string script = tagged_script(
      "cc-switch-running", "if(Get-Process -Name 'cc-switch' -ErrorAction SilentlyContinue){'1'}else{'0'}");
  return script;
}

const std::string& cc_switch_stop_script() {
  static const std::string script = tagged_script(
      "cc-switch-stop",
      "$items=@(Get-Process -Name 'cc-switch' -ErrorAction SilentlyContinue); if($items.Count -gt 0){$items|Stop-Process "
      "-Force; $items|Wait-Process -Timeout 8 -ErrorAction SilentlyContinue}");
  return script;
}

bool running_answer(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    const auto nl = output.find('\n', start);
    std::string_view line = output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line) == "1") return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

bool cc_switch_running() {
  auto out = run_powershell_encoded(cc_switch_running_script(), settings().companions.running_test_limit);
  return out && running_answer(*out);
}

Result<void> stop_cc_switch() {
  if (!cc_switch_running()) return {};
  const auto& s = settings().companions;
  auto out = run_powershell_encoded(cc_switch_stop_script(), s.stop_limit);
  if (!out) return fail(out.error());
  std::this_thread::sleep_for(s.stop_pause);
  return {};
}

Result<void> launch_detached(const fs::path& executable) {
  platform::SpawnSpec spec;
  spec.program = path_utf8(executable);
  spec.stdin_mode = platform::Stdio::Null;
  spec.stdout_mode = platform::Stdio::Inherit;
  spec.stderr_mode = platform::Stdio::Inherit;
  spec.creation_flags = kCreateNoWindow;
  platform::ChildProcess child;
  if (const std::error_code ec = platform::spawn(spec, child); ec) return fail("无法启动 CC Switch：" + io_error_text(ec));
  reap_when_done(std::move(child));
  std::this_thread::sleep_for(settings().companions.launch_pause);
  return {};
}

}  // namespace corvane::companions
