#include "tools/tool_catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

#include "lib/common/path_text_check.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/console_text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/tool_folder.h"
#include "tools/npm_lookup.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

std::chrono::milliseconds probe_limit() { return std::chrono::seconds(settings().tools.probe_timeout_seconds); }

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::optional<std::string> root_text() {
  const fs::path root = search_install_root();
  return path_utf8(root);
}

void add(std::vector<fs::path>& out, const std::optional<std::string>& base, std::string_view relative) {
  if (auto p = join_candidate(base, relative)) out.push_back(std::move(*p));
}

// A path read from the registry or the uninstall scan is a candidate only when it is absolute
// (a relative one would run whatever lies under the working folder) and a clean path text (the
// file calls would cut it at a NUL and start another file than the one named).
bool is_candidate_text(const std::string& text) {
  return !text.empty() && is_clean_path_text(text) && utf8_path(text).is_absolute();
}

void add_all(std::vector<fs::path>& out, std::vector<fs::path> more) {
  for (auto& p : more) out.push_back(std::move(p));
}

void add_npm_shims(std::vector<fs::path>& out, std::string_view name) {
  const auto app_data = platform::env("APPDATA");
  const auto root = root_text();
  add(out, app_data, "npm/" + std::string(name) + ".cmd");
  add(out, root, "npm-global/" + std::string(name) + ".cmd");
  add(out, root, "NodeJS/" + std::string(name) + ".cmd");
  const auto npm = find_npm_cmd();
  if (!npm) return;
  const auto prefix = npm_global_prefix(*npm);
  if (!prefix) return;
  const std::optional<std::string> base = path_utf8(*prefix);
  add(out, base, std::string(name) + ".cmd");
  add(out, base, std::string(name) + ".exe");
  add(out, base, name);
}

std::vector<std::string> run_uninstall_scan() {
  auto run = run_command_with_timeout(
      powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", uninstall_scan_script()},
      std::chrono::seconds(settings().tools.uninstall_scan_timeout_seconds));
  if (!run || run->exit_code != 0) return {};
  return parse_scan_lines(utf8_lossy(run->out));
}

}  // namespace

bool path_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

std::optional<std::string> candidate_refusal(const fs::path& path) {
  const auto risk = platform::planted_program_risk(path, platform::known_folder(platform::KnownFolder::Profile));
  if (!risk) return std::nullopt;
  std::string refusal = "检测跳过 " + path_utf8(path) + "：" + *risk;
  std::fprintf(stderr, "%s\n", refusal.c_str());
  return refusal;
}

bool runnable_candidate(const fs::path& path) { return !candidate_refusal(path); }

std::optional<fs::path> first_runnable_candidate(std::string_view id) {
  for (const auto& candidate : tool_candidate_paths(id)) {
    if (platform::entry_kind(candidate) != platform::EntryKind::file) continue;
    if (runnable_candidate(candidate)) return candidate;
  }
  return std::nullopt;
}

bool lies_within(const fs::path& inside, const fs::path& folder, bool ignore_case) {
  const fs::path a = inside.lexically_normal();
  const fs::path b = folder.lexically_normal();
  auto i = a.begin();
  for (auto j = b.begin(); j != b.end(); ++j, ++i) {
    if (j->empty()) continue;  // a trailing separator
    if (i == a.end()) return false;
    // Compared as UTF-8: the narrow code page may turn two different names into the same "??".
    const std::string x = path_utf8(*i);
    const std::string y = path_utf8(*j);
    if (!(ignore_case ? equals_ci(x, y) : x == y)) return false;
  }
  return true;
}

std::optional<fs::path> first_within(const std::vector<fs::path>& candidates, const std::vector<fs::path>& folders,
                                     bool ignore_case, const std::function<bool(const fs::path&)>& usable) {
  for (const auto& candidate : candidates) {
    bool placed = false;
    for (const auto& folder : folders) placed = placed || lies_within(candidate, folder, ignore_case);
    if (placed && usable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> elevated_git_folders() {
  // Never the install root, however protected: its list gives the user full control, so any
  // process of the user could change the git.exe an administrator would run.
  return platform::program_files_folders();
}

std::optional<fs::path> elevated_git_candidate() {
  return first_within(tool_candidate_paths("git"), elevated_git_folders(), platform::is_windows(),
                      [](const fs::path& candidate) {
                        return platform::entry_kind(candidate) == platform::EntryKind::file &&
                               runnable_candidate(candidate);
                      });
}

fs::path default_install_root() {
  const auto& roots = settings().tools.drive_roots;
  for (const auto& root : roots) {
    if (path_exists(utf8_path(root))) return utf8_path(root) / "cvn";
  }
  return roots.empty() ? fs::path("cvn") : utf8_path(roots.back()) / "cvn";
}

std::string component_dir_name(std::string_view id) {
  if (id == "git") return "Git";
  if (id == "vscode") return "VSCode";
  if (id == "node") return "NodeJS";
  return "Tools";
}

std::optional<std::string> where_name(std::string_view id) {
  if (id == "node") return "node";
  if (id == "git") return "git";
  if (id == "vscode") return "code";
  if (id == "claude") return "claude";
  if (id == "codex") return "codex";
  return std::nullopt;
}

std::vector<fs::path> scan_drive_folders(const std::vector<std::string>& components) {
  std::vector<fs::path> out;
  for (const auto& root : settings().tools.drive_roots) {
    if (!path_exists(utf8_path(root))) continue;
    for (int n = 2; n <= 14; ++n) {
      fs::path p = utf8_path(root) / utf8_path(std::string(static_cast<std::size_t>(n), 'c'));
      for (const auto& c : components) p /= utf8_path(c);
      out.push_back(std::move(p));
    }
  }
  return out;
}

std::optional<fs::path> join_candidate(const std::optional<std::string>& base, std::string_view relative) {
  if (!base || base->empty() || !is_clean_path_text(*base) || !utf8_path(*base).is_absolute()) return std::nullopt;
  return join_utf8_path(utf8_path(*base), relative, PathJoin::Names);
}

fs::path search_install_root() {
  if (auto saved = load_install_root()) return *saved;
  return default_install_root();
}

std::vector<std::string> parse_registry_values(std::string_view output) {
  std::vector<std::string> values;
  for (const auto& line : split_lines(output)) {
    std::size_t at = line.find("REG_SZ");
    std::size_t len = 6;
    if (at == std::string::npos) {
      at = line.find("REG_EXPAND_SZ");
      len = 13;
    }
    if (at == std::string::npos) continue;
    std::string value = trim(std::string_view(line).substr(at + len));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

std::vector<std::string> registry_query(const std::string& key, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"query", key};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = run_command_with_timeout(utf8_path(settings().tools.reg_program), argv, probe_limit());
  if (!run || run->exit_code != 0) return {};
  // Every value read here becomes a path.
  std::vector<std::string> values;
  for (auto& value : parse_registry_values(utf8_lossy(platform::console_output_utf8(run->out)))) {
    if (is_clean_path_text(value)) values.push_back(std::move(value));
  }
  return values;
}

const std::string& uninstall_scan_script() {
  static const std::string script = tagged_script(
      "vscode-uninstall-scan",
      "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n"
      "$roots=@('Registry::HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall',"
      "'Registry::HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall',"
      "'Registry::HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall')\n"
      "foreach($root in $roots){\n"
      "  if(Test-Path $root){\n"
      "    Get-ChildItem $root -ErrorAction SilentlyContinue | ForEach-Object {\n"
      "      $p=Get-ItemProperty $_.PSPath -ErrorAction SilentlyContinue\n"
      "      if($p -and $p.DisplayName -like '*Visual Studio Code*'){\n"
      "        if($p.InstallLocation){ Join-Path $p.InstallLocation 'Code.exe' }\n"
      "        if($p.DisplayIcon){ ($p.DisplayIcon.Trim('\"') -split ',')[0] }\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n");
  return script;
}

std::vector<std::string> parse_scan_lines(std::string_view output) {
  std::vector<std::string> out;
  for (const auto& line : split_lines(output)) {
    std::string t = trim(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<fs::path> tool_candidate_paths(std::string_view id) {
  std::vector<fs::path> out;
  const auto program_files = platform::env("ProgramFiles");
  const auto program_files_x86 = platform::env("ProgramFiles(x86)");
  const auto local = platform::env("LOCALAPPDATA");

  if (id == "node") {
    const auto root = root_text();
    add(out, root, "NodeJS/node.exe");
    add(out, program_files, "nodejs/node.exe");
    add(out, local, "Programs/nodejs/node.exe");
  } else if (id == "codex" || id == "claude") {
    add_npm_shims(out, id);
  } else if (id == "git") {
    const auto root = root_text();
    add(out, root, "Git/cmd/git.exe");
    add(out, root, "Git/bin/git.exe");
    add(out, program_files, "Git/cmd/git.exe");
    add(out, program_files_x86, "Git/cmd/git.exe");
    add(out, local, "Programs/Git/cmd/git.exe");
    add_all(out, scan_drive_folders({"Git", "cmd", "git.exe"}));
    add_all(out, scan_drive_folders({"cmd", "git.exe"}));
    add_all(out, scan_drive_folders({"bin", "git.exe"}));
    for (const char* key : {"HKLM\\SOFTWARE\\GitForWindows", "HKCU\\SOFTWARE\\GitForWindows"}) {
      for (const auto& value : registry_query(key, {"/v", "InstallPath"})) {
        add(out, value, "cmd/git.exe");
        add(out, value, "bin/git.exe");
      }
    }
  } else if (id == "vscode") {
    const auto root = root_text();
    add(out, root, "VSCode/bin/code.cmd");
    add(out, root, "VSCode/Code.exe");
    add(out, local, "Programs/Microsoft VS Code/bin/code.cmd");
    add(out, local, "Programs/Microsoft VS Code/Code.exe");
    add(out, local, "Programs/Microsoft VS Code Insiders/bin/code-insiders.cmd");
    add(out, local, "Programs/Microsoft VS Code Insiders/Code - Insiders.exe");
    add(out, local, "Microsoft/WindowsApps/code.exe");
    add(out, program_files, "Microsoft VS Code/bin/code.cmd");
    add(out, program_files, "Microsoft VS Code/Code.exe");
    add(out, program_files, "Microsoft VS Code Insiders/bin/code-insiders.cmd");
    add(out, program_files, "Microsoft VS Code Insiders/Code - Insiders.exe");
    add(out, program_files_x86, "Microsoft VS Code/bin/code.cmd");
    add(out, program_files_x86, "Microsoft VS Code/Code.exe");
    add_all(out, scan_drive_folders({"Microsoft VS Code", "Code.exe"}));
    add_all(out, scan_drive_folders({"Microsoft VS Code", "bin", "code.cmd"}));
    for (const char* key : {"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Code.exe",
                            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Code.exe"}) {
      for (std::string value : registry_query(key, {"/ve"})) {
        while (!value.empty() && value.front() == '"') value.erase(value.begin());
        while (!value.empty() && value.back() == '"') value.pop_back();
        if (is_candidate_text(value)) out.push_back(utf8_path(value));
      }
    }
    for (const auto& line : run_uninstall_scan()) {
      if (is_candidate_text(line)) out.push_back(utf8_path(line));
    }
  }
  return out;
}

}  // namespace corvane::tools
