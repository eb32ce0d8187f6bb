#include "support/temp_env.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {
std::optional<std::string> get(const std::string& name) {
  const char* v = ::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}
}  // namespace

TempEnv::TempEnv() {
  const char* base = ::getenv("CORVANE_TEST_TMP");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvane-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directories(home());
  fs::create_directories(appdata());
  fs::create_directories(localappdata());
  fs::create_directories(tmp());
  fs::create_directories(root_ / "xdg/config");
  fs::create_directories(root_ / "xdg/data");
  fs::create_directories(root_ / "xdg/cache");
  fs::create_directories(root_ / "xdg/runtime");
  fs::permissions(root_ / "xdg/runtime", fs::perms::owner_all, fs::perm_options::replace);
  set("HOME", home().string());
  set("USERPROFILE", home().string());
  set("APPDATA", appdata().string());
  set("LOCALAPPDATA", localappdata().string());
  set("XDG_CONFIG_HOME", (root_ / "xdg/config").string());
  set("XDG_DATA_HOME", (root_ / "xdg/data").string());
  set("XDG_CACHE_HOME", (root_ / "xdg/cache").string());
  set("XDG_RUNTIME_DIR", (root_ / "xdg/runtime").string());
  set("TMPDIR", tmp().string());
  set("TEMP", tmp().string());
  set("TMP", tmp().string());
  set("ProgramData", (root_ / "ProgramData").string());
}

TempEnv::~TempEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  if (!::getenv("CORVANE_KEEP_TEST_FILES")) fs::remove_all(root_, ec);
}

void TempEnv::proxy_https_through(const std::string& url) {
  set("https_proxy", url);
  set("HTTPS_PROXY", url);
  set("no_proxy", std::nullopt);
  set("NO_PROXY", std::nullopt);
}

void TempEnv::set(const std::string& name, std::optional<std::string> value) {
  if (!saved_.count(name)) saved_[name] = get(name);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace corvane::testing
