#pragma once
// The tests' Node.js 22 at LOCALAPPDATA/Programs/nodejs/node.exe (a candidate of the tool
// catalogue), so the search finds a real Node.js.
#include <filesystem>

#include "support/temp_env.h"
#include "support/test_node.h"

namespace corvane::testing {

inline std::filesystem::path place_node_wrapper(const TempEnv& env) {
  const std::filesystem::path node = env.localappdata() / "Programs/nodejs/node.exe";
  place_test_node(node);
  return node;
}

}  // namespace corvane::testing
