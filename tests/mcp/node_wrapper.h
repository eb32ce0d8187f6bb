#pragma once
// A small script at LOCALAPPDATA/Programs/nodejs/node.exe (a candidate of the tool catalogue)
// that runs the project's Node.js 22, so the search finds a real Node.js.
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_env.h"
#include "build_paths.h"

namespace corvane::testing {

inline std::filesystem::path place_node_wrapper(const TempEnv& env) {
  const std::filesystem::path node = env.localappdata() / "Programs/nodejs/node.exe";
  write_file(node, std::string("#!/bin/sh\nexec '") + CORVANE_NODE + "' \"$@\"\n");
  ::chmod(node.c_str(), 0755);
  return node;
}

}  // namespace corvane::testing
