// mcp_status and save_video_mcp on a large .claude.json, timed in one process.
//   corvane-claude-json-bench WORK NODE RUNS
// WORK holds home/.claude.json (made by the script); the video package of this build is
// installed there first and NODE is placed where the Node.js search looks. Prints
// "status MS" and "write MS" once per run.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/common/settings.h"
#include "mcp/claude_json.h"
#include "mcp/video_install.h"
#include "mcp/video_mcp.h"
#include "mcp/video_release.h"
#include "platform/os.h"

namespace {
using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 4) {
    std::fprintf(stderr, "usage: corvane-claude-json-bench WORK NODE RUNS\n");
    return 2;
  }
  const std::string work = argv[1];
  const std::string home = work + "/home";
  for (const char* name : {"USERPROFILE", "HOME"}) platform::set_env(name, home);
  platform::set_env("APPDATA", home + "/AppData/Roaming");
  platform::set_env("LOCALAPPDATA", home + "/AppData/Local");
  platform::set_env("PATH", "/usr/bin:/bin");
  settings().tools.drive_roots = {work + "/none/"};
  const std::string node = home + "/AppData/Local/Programs/nodejs/node.exe";
  std::filesystem::create_directories(std::filesystem::path(node).parent_path());
  std::ofstream(node) << "#!/bin/sh\nexec '" << argv[2] << "' \"$@\"\n";
  ::chmod(node.c_str(), 0755);

  auto root = mcp::video_install_dir();
  const mcp::Release release = mcp::builtin_video_release();
  if (!root || !mcp::install_package_zip(*root, release, mcp::builtin_video_archive())) {
    std::fprintf(stderr, "install failed\n");
    return 1;
  }
  const int runs = std::atoi(argv[3]);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto status = mcp::video_mcp_status();
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error().c_str());
      return 1;
    }
    std::printf("status %.3f\n", ms_since(start));
    const mcp::VideoSettings s{"https://relay.example/v1", "seedance-" + std::to_string(i), std::string("sk-bench"), "720p"};
    start = Clock::now();
    auto saved = mcp::save_video_mcp_settings(s, (*status)["revision"].get<std::string>());
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
    std::printf("write %.3f\n", ms_since(start));
  }
  return 0;
}
