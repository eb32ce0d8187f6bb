// The .claude.json editor: revisions, refusals that leave the file as it was, the written
// form, backups and the replacement.
#include "mcp/claude_json.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "lib/common/settings.h"
#include "mcp/path_text.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Runs the editor on a .claude.json in a temporary home and checks what it leaves on disk. A test
// writes the file, passes the revision it believes current (the SHA-256 of the bytes, or "missing"
// when there is no file) to a write function, then compares the file, the backups folder and any
// leftover temporaries. Refusals come back as error texts. The before_replace hook in the shared
// settings lets a test step in just before the replacement.
class ClaudeJson : public ::testing::Test {
 protected:
  // The settings outlive one test, so a hook left here would run in the next test's writes.
  // TearDown also runs after a failed ASSERT.
  void TearDown() override { settings().mcp.before_replace = nullptr; }
  fs::path config() const { return env_.home() / ".claude.json"; }
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form yields an empty list when the folder does not exist, so a test may ask
    // for backups before one was ever made.
    for (const auto& e : fs::directory_iterator(env_.home() / ".claude/backups", ec)) out.push_back(e.path());
    return out;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(env_.home())) {
      if (e.path().filename().string().starts_with(".claude.json.mcp-")) out.push_back(e.path().string());
    }
    return out;
  }
  testing::TempEnv env_;
};

// nested(2) is "[[]]": depth counts the arrays alone, without the object a test wraps around them.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(ClaudeJson, RefusedFilesStayByteIdentical) {
  // Blanks alone are not JSON either, yet the size message is expected for them, so the size has
  // to be judged before the parse.
  const std::string big(kClaudeJsonLimit + 1, ' ');
  // The first message is for text that does not parse, including a byte order mark, trailing text,
  // and 129 levels (the object plus 128 arrays). The second is for valid JSON of the wrong shape;
  // an mcpServers that is null counts as wrong, not as absent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xEF\xBB\xBF{}", "Claude Code 全局配置不是有效 JSON，请先修复；原文件未修改"},
      {"", "Claude Code 全局配置不是有效 JSON，请先修复；原文件未修改"},
      {"{} x", "Claude Code 全局配置不是有效 JSON，请先修复；原文件未修改"},
      {"{\"a\":" + nested(128) + "}", "Claude Code 全局配置不是有效 JSON，请先修复；原文件未修改"},
      {"[]", "全局配置或顶层 mcpServers 不是对象，原文件未修改"},
      {"{\"mcpServers\":null}", "全局配置或顶层 mcpServers 不是对象，原文件未修改"},
      {"{\"mcpServers\":[]}", "全局配置或顶层 mcpServers 不是对象，原文件未修改"},
      {"{\"mcpServers\":\"x\"}", "全局配置或顶层 mcpServers 不是对象，原文件未修改"},
      {big, "Claude Code 全局配置过大，未修改"},
  };
  for (const auto& [content, text] : cases) {
    write_file(config(), content);
    auto read = read_claude_json(config());
    ASSERT_FALSE(read) << content.substr(0, 40);
    EXPECT_EQ(read.error(), text);
    // The revision matches the bytes on disk, so the refusal has to come from the content and not
    // from the staleness check.
    auto written = write_mcp_entry(config(), "x", json::object(), sha256_hex(content));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), text);
    EXPECT_EQ(read_file(config()), content);
  }
  EXPECT_TRUE(backups().empty());
}

TEST_F(ClaudeJson, LimitsAtTheirEdges) {
  // 128 levels in all (the top object and 127 arrays) pass; exactly 16 MiB passes.
  write_file(config(), "{\"a\":" + nested(127) + "}");
  EXPECT_TRUE(read_claude_json(config()));
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  write_file(config(), "{\"a\":" + nested(127) + ",\"b\":\"\\\"" + std::string(200, '[') + "\"}");
  EXPECT_TRUE(read_claude_json(config()));
  std::string exact = "{}";
  // Trailing blanks are legal JSON whitespace, so "{}" can be padded to the exact limit and still
  // parse. The revision below covers the padding too.
  exact.resize(kClaudeJsonLimit, ' ');
  write_file(config(), exact);
  auto read = read_claude_json(config());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->revision, sha256_hex(exact));
}

TEST_F(ClaudeJson, AWriteThatWouldPassTheReadLimitChangesNothing) {
  // Just under the limit as one line; written out with indentation it would be over it.
  const std::string item = ",\"" + std::string(78, 'p') + "\"";
  // Each item takes 81 bytes on one line. Written out, every array element gets its own line with
  // four blanks before it, 5 bytes more, so some 207,000 items add about 1 MB. That far outweighs
  // the small entry being removed.
  std::string content = R"({"mcpServers":{"corvane-video":{"command":"node"}},"projects":[0)";
  while (content.size() + item.size() + 2 < kClaudeJsonLimit) content += item;
  content += "]}";
  ASSERT_LT(content.size(), kClaudeJsonLimit);
  // Guards the setup: the content must be within one item of the limit, or the test could pass
  // without touching the edge.
  ASSERT_GT(content.size() + item.size(), kClaudeJsonLimit);
  write_file(config(), content);
  ASSERT_TRUE(read_claude_json(config()));
  testing::HeadlessApp app;
  ASSERT_TRUE(app.ready());
  // Goes through the app's command with a current revision, so the size of the new text is the
  // reason left for refusing.
  EXPECT_EQ(app.error("remove_video_mcp", {{"revision", sha256_hex(content)}}), "Claude Code 全局配置过大，未修改");
  EXPECT_EQ(read_file(config()), content);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(temporaries().empty());
  // The file still reads, so every status keeps working.
  EXPECT_TRUE(read_claude_json(config()));
  // A change whose written form fits goes through.
  write_file(config(), R"({"mcpServers":{"corvane-video":{"command":"node"}},"projects":[0]})");
  EXPECT_TRUE(write_mcp_entry(config(), "corvane-video", std::nullopt, sha256_hex(read_file(config()))));
}

TEST_F(ClaudeJson, AKeyMakesTheFileOwnerOnlyAndOtherWritesKeepItsMode) {
  if (!testing::modes_kept()) GTEST_SKIP() << testing::kModesNotKept;
  struct Case {
    std::optional<json> entry;
    unsigned after;
  };
  // A key in env tightens the file to its owner. An entry without env, one with an empty env and a
  // removal all leave 0644.
  const std::vector<Case> cases = {
      {json{{"command", "node"}, {"env", {{"OPENAI_API_KEY", "sk"}}}}, 0600},
      {json{{"command", "node"}}, 0644},
      {json{{"command", "node"}, {"env", json::object()}}, 0644},
      {std::nullopt, 0644},
  };
  for (const auto& c : cases) {
    write_file(config(), "{}");
    // The mode is set again for every row, since a write that keeps the mode could otherwise
    // inherit 0600 from the first row.
    ASSERT_TRUE(testing::set_mode(config(), 0644));
    ASSERT_TRUE(write_mcp_entry(config(), "x", c.entry, sha256_hex("{}")));
    EXPECT_EQ(testing::mode_of(config()), c.after) << (c.entry ? c.entry->dump() : "removal");
  }
}

TEST_F(ClaudeJson, MissingFileWriteCreatesItWithoutBackup) {
  auto read = read_claude_json(config());
  ASSERT_TRUE(read);
  // A missing file is not an error: it reads as an empty object, and "missing" is the revision to
  // hand back when writing.
  EXPECT_EQ(read->revision, "missing");
  EXPECT_EQ(read->document, json::object());
  auto written = write_mcp_entry(config(), "corvane-image", std::nullopt, "missing");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, "");
  // Removing an id that is not there still writes the file, with an empty mcpServers object. The
  // backups folder is made as well, although there is nothing to put in it.
  EXPECT_EQ(read_file(config()), "{\n  \"mcpServers\": {}\n}");
  EXPECT_TRUE(fs::is_directory(env_.home() / ".claude/backups"));
  EXPECT_TRUE(backups().empty());
  if (testing::modes_kept()) {
    EXPECT_EQ(testing::mode_of(config()), 0600u);
  }
}

TEST_F(ClaudeJson, WriteKeepsOtherKeysInTheWrittenFormAndBacksUp) {
  const std::string before = "{\"z\":1,\"projects\":{\"b\":\"\xE4\xB8\xAD\\u0001\",\"a\":[]},\"mcpServers\":{\"other\":{\"k\":true}}}\n";
  write_file(config(), before);
  testing::set_mode(config(), 0640);
  // One call carries several changes: an object sets an entry, nullopt removes it, and removing
  // the absent "A-b" is no error.
  auto written = write_mcp_servers(config(), {{"video_2", json{{"command", "node"}}}, {"A-b", std::nullopt}}, sha256_hex(before));
  ASSERT_TRUE(written) << written.error();
  // The written form sorts the keys at every level, indents by two, keeps UTF-8 as it is, escapes
  // control characters and drops the final newline that the input had.
  EXPECT_EQ(read_file(config()),
            "{\n  \"mcpServers\": {\n    \"other\": {\n      \"k\": true\n    },\n    \"video_2\": {\n      \"command\": \"node\"\n"
            "    }\n  },\n  \"projects\": {\n    \"a\": [],\n    \"b\": \"\xE4\xB8\xAD\\u0001\"\n  },\n  \"z\": 1\n}");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(path_text(backups()[0]), *written);
  EXPECT_TRUE(backups()[0].filename().string().starts_with("claude.json.corvane-mcp-"));
  // The backup holds the old bytes exactly, with their key order and final newline. Its mode is
  // 0600 even though the original was 0640.
  EXPECT_EQ(read_file(backups()[0]), before);
  if (testing::modes_kept()) {
    EXPECT_EQ(testing::mode_of(backups()[0]), 0600u);
    EXPECT_EQ(testing::mode_of(config()), 0640u);
  }
  EXPECT_TRUE(temporaries().empty());

  // The revision read before the first write is stale now.
  auto again = write_mcp_entry(config(), "x", json::object(), sha256_hex(before));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Claude Code 配置已被其他程序修改，请重新读取后保存");
}

TEST_F(ClaudeJson, IdsAndEntriesAreChecked) {
  write_file(config(), "{}");
  const std::string rev = sha256_hex("{}");
  // Ids that pass elsewhere, such as "video_2" and "A-b", show that letters, digits, underscore
  // and hyphen are allowed; a blank, a dot or a non-ASCII character is not.
  for (const std::string id : {"", "a b", "a.b", "\xE5\x9B\xBE"}) {
    auto written = write_mcp_entry(config(), id, json::object(), rev);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "MCP 标识无效");
  }
  auto not_object = write_mcp_entry(config(), "ok", json::array(), rev);
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error(), "MCP 配置必须为对象");
  EXPECT_EQ(read_file(config()), "{}");
}

TEST_F(ClaudeJson, ChangeAfterTheBackupAndFailedRenameLeaveTheTarget) {
  const std::string before = "{\"mcpServers\":{}}";
  write_file(config(), before);
  // The hook runs once the backup exists and before the rename. Writing to the target here plays
  // another program saving at that moment, after the first revision check has already passed.
  settings().mcp.before_replace = [](const fs::path& target, const fs::path&) { write_file(target, "{\"other\":1}"); };
  auto changed = write_mcp_entry(config(), "x", json::object(), sha256_hex(before));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "配置已发生变化，请重新读取；原配置未覆盖");
  EXPECT_EQ(read_file(config()), "{\"other\":1}");
  // The backup was taken before the change was noticed, so it stays and holds the earlier bytes,
  // while the temporary file is cleaned up.
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_file(backups()[0]), before);
  EXPECT_TRUE(temporaries().empty());

  // A temporary file that is gone makes the rename fail (a folder in its place would not do
  // everywhere: Wine lets a folder replace a file).
  write_file(config(), before);
  settings().mcp.before_replace = [](const fs::path&, const fs::path& temporary) { fs::remove(temporary); };
  auto blocked = write_mcp_entry(config(), "x", json::object(), sha256_hex(before));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "无法替换全局配置，请关闭占用文件的程序后重试");
  EXPECT_EQ(read_file(config()), before);
}

TEST_F(ClaudeJson, WriteNewFileNeverReplaces) {
  const fs::path file = env_.root() / "f";
  ASSERT_TRUE(write_new_file(file, "one"));
  // Creating must fail on an existing file instead of truncating it, or a name clash would destroy
  // an earlier backup.
  auto second = write_new_file(file, "two");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "无法创建配置备份或临时文件");
  EXPECT_EQ(read_file(file), "one");
  // The well-known SHA-256 test value for "abc"; it also pins the digest to lower-case hex, the
  // form revisions are compared in.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(unique_suffix().starts_with(std::to_string(platform::process_id()) + "-"));
}

}  // namespace
}  // namespace corvane::mcp
