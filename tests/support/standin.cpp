#include "support/standin.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "standin/standin_os.h"
#include "support/temp_env.h"
#include "build_paths.h"

namespace corvane::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

fs::path standin_binary() { return CORVANE_STANDIN_PATH; }

std::optional<std::string> StandinCall::var(const std::string& name) const {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

Standin Standin::place(const fs::path& path, const json& script) {
  standin::place_program(path_utf8(standin_binary()), path_utf8(path));
  Standin s(path);
  s.script(script);
  s.clear_calls();
  return s;
}

Standin Standin::at(const fs::path& path) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  return Standin(path);
}

fs::path Standin::log_path() const { return utf8_path(path_utf8(path_) + ".standin.log"); }
fs::path Standin::script_path() const { return utf8_path(path_utf8(path_) + ".standin.json"); }
fs::path Standin::grandchild_pid_path() const { return utf8_path(path_utf8(path_) + ".grandchild.pid"); }

void Standin::script(const json& script) const {
  const fs::path tmp = utf8_path(path_utf8(script_path()) + ".tmp");
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << script.dump(2);
  fs::rename(tmp, script_path());
}

namespace {
json load_script(const fs::path& p) {
  const std::string text = slurp(p);
  if (text.empty()) return json::object();
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json::object() : j;
}
}  // namespace

void Standin::rule(const json& rule) const {
  json s = load_script(script_path());
  s["rules"].push_back(rule);
  script(s);
}

void Standin::answer(const json& answer) const {
  json s = load_script(script_path());
  s["default"] = answer;
  script(s);
}

std::vector<StandinCall> Standin::calls() const {
  std::vector<StandinCall> out;
  // Only whole records: a run of the copy may be writing its line as the log is read.
  std::string text = slurp(log_path());
  const auto whole = text.rfind('\n');
  text.resize(whole == std::string::npos ? 0 : whole + 1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    StandinCall c;
    c.argv = j.value("argv", std::vector<std::string>{});
    c.env = j.value("env", std::map<std::string, std::string>{});
    c.cwd = j.value("cwd", "");
    base64_decode(j.value("stdin_b64", ""), c.stdin_data);
    c.script = j.value("script", "");
    c.script_name = j.value("script_name", "");
    c.launcher = j.value("launcher", "");
    out.push_back(std::move(c));
  }
  return out;
}

void Standin::clear_calls() const {
  std::error_code ec;
  fs::remove(log_path(), ec);
}

Standin place_powershell(TempEnv& env, const json& script) {
  const fs::path system = env.root() / "Windows" / "System32";
  env.set_system_folder(system);
  return Standin::place(system / "WindowsPowerShell" / "v1.0" / "powershell.exe", script);
}

}  // namespace corvane::testing
