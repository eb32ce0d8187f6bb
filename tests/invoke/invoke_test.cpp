// corvane-invoke prints one line per call whatever a command answers, and error texts that
// quote stray bytes of a file arrive as valid UTF-8.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/text.h"
#include "support/temp_env.h"
#include "build_paths.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;

// Runs corvane-invoke with the arguments and answers its output lines (a Windows line end
// counts as one).
std::vector<std::string> invoke(const std::vector<std::string>& args, int* exit_code = nullptr) {
  const RunResult run = run_command(utf8_path(CORVANE_INVOKE_PATH), args);
  EXPECT_TRUE(run) << run.error();
  if (exit_code != nullptr) *exit_code = run ? static_cast<int>(run->exit_code) : -1;
  std::string out;
  if (run) {
    for (char c : run->out) {
      if (c != '\r') out.push_back(c);
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const auto nl = out.find('\n', start);
    lines.push_back(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// A settings file or model configuration that starts with a byte-order mark, or holds bytes
// that are not UTF-8, is refused with the parser's text; the text reaches the caller as
// valid UTF-8 (the stray byte as U+FFFD) and no file is touched.
TEST(CorvaneInvoke, UnreadableFilesAnswerOneValidErrorLineEach) {
  TempEnv env;
  env.set("NO_PROXY", "*");
  const fs::path settings = env.home() / ".claude/settings.json";
  const fs::path model_config = env.localappdata() / "Corvane/model-config.json";
  const nlohmann::json provider = {{"provider", {{"id", "p"}, {"name", "P"}, {"baseUrl", "https://api.example.test"},
                                                 {"apiKey", "sk-test"}, {"model", "m"}}}};
  struct Case {
    const char* what;
    std::string bytes;
    bool bom;
  };
  for (const Case& c : {Case{"byte-order mark", "\xEF\xBB\xBF{\"env\":{}}", true},
                        Case{"invalid UTF-8", "{\"env\":\"\xFF\xFE\"}", false}}) {
    write_file(settings, c.bytes);
    write_file(model_config, c.bytes);
    int code = 0;
    const auto lines = invoke({"read_claude_config", "{}", "read_model_config", "{}", "write_claude_config", provider.dump()},
                              &code);
    ASSERT_EQ(lines.size(), 3u) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& line = lines[i];
      EXPECT_TRUE(valid_utf8(line)) << c.what << ": " << line;
      ASSERT_EQ(line.rfind("error \"", 0), 0u) << c.what << ": " << line;
      const auto text = nlohmann::json::parse(line.substr(6)).get<std::string>();
      // The parser quotes the mark's first byte; it arrives as U+FFFD.
      if (c.bom) {
        EXPECT_NE(text.find("parse error"), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << c.what << ": " << text;
      }
    }
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_EQ(read_file(settings), c.bytes) << c.what;
    EXPECT_EQ(read_file(model_config), c.bytes) << c.what;
  }
}

// Arguments and names with stray bytes still give one line each, and the run goes on.
TEST(CorvaneInvoke, NeverAbortsOnStrayBytes) {
  TempEnv env;
  int code = 0;
  const auto lines = invoke({"no\xFFsuch", "{}", "get_install_root", "{\"x\":", "get_install_root", "{}"}, &code);
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_TRUE(valid_utf8(line)) << line;
  EXPECT_EQ(lines[0], "error \"command no\xEF\xBF\xBDsuch not found\"");
  EXPECT_EQ(lines[1].rfind("error \"argument is not JSON: ", 0), 0u) << lines[1];
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace corvane::testing
