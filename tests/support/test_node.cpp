#include "support/test_node.h"

#include <chrono>
#include <mutex>

#include "build_paths.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "support/temp_env.h"

namespace corvane::testing {
namespace fs = std::filesystem;

std::optional<fs::path> test_node() {
  const std::string text = CORVANE_TEST_NODE;
  if (text.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path node = utf8_path(text);
  if (!fs::is_regular_file(node, ec)) return std::nullopt;
  return node;
}

std::string test_node_missing() {
  return "no Node.js 22 for this build (" CORVANE_TEST_NODE_PACKAGE " is not installed: run scripts/setup.sh)";
}

std::optional<std::string> test_node_fetch_missing() {
  static std::once_flag once;
  static std::optional<std::string> missing;
  std::call_once(once, [] {
    const auto node = test_node();
    if (!node) {
      missing = test_node_missing();
      return;
    }
    // One request from fetch to an HTTP server of the same process; "ok", or the connection's error.
    const std::string script =
        "const s=require('http').createServer((q,r)=>r.end('ok')).listen(0,'127.0.0.1',()=>"
        "fetch('http://127.0.0.1:'+s.address().port+'/').then(r=>r.text())"
        ".then(t=>{console.log(t);process.exit(0)},e=>{console.log(String(e.cause||e));process.exit(0)}))";
    auto run = run_command_with_timeout(*node, {"-e", script}, std::chrono::seconds(120));
    const std::string said = run ? trim(utf8_lossy(run->out)) : run.error();
    if (said != "ok") {
      missing = "this system's sockets refuse Node.js's fetch (under Wine 8 a socket with keep-alive set cannot connect): " + said;
    }
  });
  return missing;
}

bool place_test_node(const fs::path& at) {
  const auto node = test_node();
  if (!node) return false;
  std::error_code ec;
  fs::create_directories(at.parent_path(), ec);
  if (!platform::is_windows()) {
    // A script, not a link: the program checks that node.exe is a regular file.
    write_file(at, "#!/bin/sh\nexec '" + path_utf8(*node) + "' \"$@\"\n");
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
  }
  // A copy, never a hard link: a test that later writes at that path must not reach the original.
  return fs::copy_file(*node, at, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace corvane::testing
