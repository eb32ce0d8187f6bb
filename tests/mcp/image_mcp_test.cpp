// The image entry: status in each starting state, the save and removal through the
// dispatcher's decoder, the check, the lock.
#include "mcp/image_mcp.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/args.h"
#include "lib/catalogue.h"
#include "lib/common/settings.h"
#include "mcp/claude_json.h"
#include "mcp/image_component.h"
#include "mcp/mcp_lock.h"
#include "mcp/path_text.h"
#include "support/temp_env.h"
#include "support/file_mode.h"
#include "node_wrapper.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Tests that expect a save to succeed call this first: the fixture hides other copies of Node.js,
// and a save without one is refused.
fs::path place_node(const testing::TempEnv& env) { return testing::place_node_wrapper(env); }

// Each test gets its own home folder, with a drive root and a PATH that lead to folders nobody has
// created. Node.js is thus absent until place_node puts it under the local application data.
class ImageMcp : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_roots_ = settings().tools.drive_roots;
    settings().tools.drive_roots = {(env_.root() / "none").string() + "/"};
    env_.set("PATH", (env_.root() / "bin").string());
  }
  // The settings and the operation lock outlive a test. The hook may refer to a test's local
  // variables, and a lock left broken by an exception would refuse the saves of every later test
  // in the process.
  void TearDown() override {
    settings().tools.drive_roots = saved_roots_;
    settings().mcp.inside_lock = nullptr;
    reset_mcp_operation_lock_for_tests();
  }
  fs::path config() const { return env_.home() / ".claude.json"; }
  // Reads the file at the time of the call. Every successful save changes the file, so a test asks
  // again before the next operation unless it wants to present an old revision.
  std::string revision() const { return read_claude_json(config())->revision; }
  // Throws if the file is missing or is not JSON; a document without mcpServers gives null.
  json servers() const { return json::parse(read_file(config()))["mcpServers"]; }
  // The script's path, and its text as the entry holds it.
  fs::path script_path() const { return *image_component_script(config()); }
  std::string script() const { return path_text(script_path()); }
  // Carries its own key, so a save with these settings does not depend on a stored key or on the
  // site it belongs to.
  ImageSettings settings_with(std::string model = "gpt-image-2.5") const {
    return {"https://images.test/v1/", std::move(model), std::string("sk-new")};
  }
  testing::TempEnv env_;
  std::vector<std::string> saved_roots_;
};

// With no file at all the status is still a success: it reports the defaults a first save would
// start from, and the revision is the word "missing" in place of a hash.
TEST_F(ImageMcp, StatusWithoutConfiguration) {
  auto status = image_mcp_status_report();
  ASSERT_TRUE(status) << status.error();
  // The const reference matters: [] on a non-const value would add a misspelt key, and the list of
  // keys compared below would then change.
  const auto& s = *status;
  EXPECT_EQ(s["registered"], false);
  EXPECT_EQ(s["managed"], false);
  EXPECT_EQ(s["installed"], false);
  EXPECT_EQ(s["componentVersion"], "0.1.1");
  EXPECT_EQ(s["registrationId"], "gpt-image");
  EXPECT_EQ(s["legacy"], false);
  EXPECT_EQ(s["installDirectory"], path_text(version_folder_of_script(script_path())));
  EXPECT_EQ(s["hasApiKey"], false);
  EXPECT_EQ(s["configFile"], path_text(config()));
  EXPECT_EQ(s["revision"], "missing");
  EXPECT_EQ(s["baseUrl"], "https://" + settings().relay.relay_host + "/v1");
  EXPECT_EQ(s["model"], "gpt-image-2.5");
  EXPECT_EQ(s["outputMode"], "legacy");
  EXPECT_EQ(s["needsOutputMigration"], false);
  // Compares the order as well as the names. Sorted keys would begin with baseUrl, so this holds
  // only while the report keeps the order in which its keys were added.
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"registered", "managed", "installed", "componentVersion", "registrationId",
                                            "legacy", "installDirectory", "hasApiKey", "configFile", "revision", "baseUrl",
                                            "model", "outputMode", "needsOutputMigration"}));
}

// Follows one file through a refused save, a takeover, a second save without a key, the check and
// the removal. Each step starts from the file the previous one left.
TEST_F(ImageMcp, LegacyEntryIsTakenOverInOneWrite) {
  const fs::path node = place_node(env_);
  // Each field shows one rule of the takeover: cwd and both output folder variables must go, keep
  // and OTHER must survive, and the unrelated server must stay as it is.
  write_file(config(), json{{"mcpServers",
                             {{"gpt-image",
                               {{"command", "node"}, {"cwd", "/old"}, {"keep", 1},
                                {"env", {{"OPENAI_API_KEY", "sk-old"}, {"IMAGE_GEN_OUTPUT_DIR", "/out"}, {"GPT_IMAGE_OUTPUT_DIR", "/o"}, {"OTHER", "x"}}}}},
                              {"unrelated", {{"command", "x"}}}}}}
                           .dump());
  auto before = image_mcp_status_report();
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["legacy"], true);
  // The old entry has no base URL of its own, so the status reports the OpenAI root from the
  // settings.
  EXPECT_EQ((*before)["baseUrl"], settings().mcp.openai_api_root);
  EXPECT_EQ((*before)["needsOutputMigration"], true);

  // No key in the settings means "use the stored one", which is allowed only while the site stays
  // the same. Here it changes, so the save must fail instead of sending the old key to another
  // host.
  auto saved = save_image_mcp_settings({"https://images.test/v1//", " model x ", std::nullopt}, revision());
  // The stored key belongs to OpenAI's site, not to images.test.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "生图服务商已更换，请重新输入该站点的 API 令牌");
  // The refusal comes before the component is installed, so no folder is left behind.
  EXPECT_FALSE(fs::exists(env_.home() / ".claude/corvane"));

  // The values are cleaned before they are stored: both trailing slashes of the URL go, as do the
  // spaces around the model and the key, while the space inside "model x" stays.
  saved = save_image_mcp_settings({"https://images.test/v1//", " model x ", std::string(" sk-new ")}, revision());
  ASSERT_TRUE(saved) << saved.error();
  const fs::path component = env_.home() / ".claude/corvane/mcp/corvane-image";
  const json expected = {
      {"corvane-image",
       {{"type", "stdio"}, {"command", path_text(node)}, {"args", {script()}}, {"keep", 1},
        {"env", {{"OPENAI_API_KEY", "sk-new"}, {"OPENAI_BASE_URL", "https://images.test/v1"}, {"IMAGE_GEN_MODEL", "model x"},
                 {"CORVANE_IMAGE_STATE_DIR", path_text(component / "tasks")}, {"OTHER", "x"}}}}},
      {"unrelated", {{"command", "x"}}}};
  EXPECT_EQ(servers(), expected);
  EXPECT_EQ((*saved)["ok"], true);
  EXPECT_TRUE(fs::exists((*saved)["backupFile"].get<std::string>()));
  // Renaming the entry and changing its fields is a single write, hence a single backup. A write
  // for each step would leave two, and the refused save must leave none.
  std::size_t backups = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(env_.home() / ".claude/backups")) ++backups;
  EXPECT_EQ(backups, 1u);
  const auto& status = (*saved)["status"];
  EXPECT_EQ(status["registered"], true);
  EXPECT_EQ(status["managed"], true);
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["registrationId"], "corvane-image");
  EXPECT_EQ(status["outputMode"], "workspace");
  EXPECT_EQ(status["needsOutputMigration"], false);
  EXPECT_EQ(status["hasApiKey"], true);

  // The saved key is reused for the same site; the check passes without any request.
  auto again = save_image_mcp_settings({"https://images.test/v1", "m2", std::nullopt}, revision());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(servers()["corvane-image"]["env"]["OPENAI_API_KEY"], "sk-new");
  auto check = check_image_mcp_config(revision());
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ((*check)["ok"], true);
  // The check compares revisions too, so its answer cannot be about a configuration the caller has
  // not seen.
  EXPECT_EQ(check_image_mcp_config("missing").error(), "Claude Code 配置已变化，请重新读取后检查");

  // Only the entry is taken out. The other server stays, and the last line of the test shows that
  // the installed component files remain on disk.
  auto removed = remove_image_mcp_entry(revision());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(servers(), json({{"unrelated", {{"command", "x"}}}}));
  EXPECT_EQ((*removed)["status"]["registered"], false);
  EXPECT_TRUE(fs::exists(version_folder_of_script(script_path())));
}

// Covers entries of an unexpected JSON type and the choice between the two names. An entry that is
// not an object is replaced, and the old gpt-image entry is taken over only when corvane-image is
// not a usable object.
TEST_F(ImageMcp, StartingShapes) {
  place_node(env_);
  struct Case {
    std::string name;
    json servers;
    json expected_other;  // what stays beside corvane-image
  };
  // In the first case the text is useless, so gpt-image moves over with its fields. In the last,
  // corvane-image is an object and is kept, so gpt-image stays beside it; its env is an array and
  // is replaced by an object.
  const std::vector<Case> cases = {
      {"text corvane-image, legacy object", {{"corvane-image", "x"}, {"gpt-image", {{"a", 1}, {"env", {{"K", "v"}}}}}}, json::object()},
      {"array corvane-image", {{"corvane-image", json::array()}}, json::object()},
      {"both objects", {{"corvane-image", {{"env", json::array()}}}, {"gpt-image", {{"b", 2}}}}, {{"gpt-image", {{"b", 2}}}}},
  };
  for (const auto& c : cases) {
    write_file(config(), json{{"mcpServers", c.servers}}.dump());
    auto saved = save_image_mcp_settings(settings_with(), revision());
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    // Works on a copy: the entry is set aside and erased, so that whatever else the save left can
    // be compared as a whole.
    json all = servers();
    json entry = all["corvane-image"];
    all.erase("corvane-image");
    EXPECT_EQ(all, c.expected_other) << c.name;
    // A save writes four variables: key, base URL, model and state folder. The first case also
    // keeps K from the old entry, which makes five.
    EXPECT_EQ(entry["env"].size(), 4u + (c.name.starts_with("text") ? 1u : 0u)) << c.name << entry.dump();
    if (c.name.starts_with("text")) {
      EXPECT_EQ(entry["a"], 1);
    }
  }
}

// No Node.js is placed here, so a valid model ends in the Node.js error. That error therefore
// proves that the model passed its own check, which comes first.
TEST_F(ImageMcp, ModelRulesAndNoNodeWriteNothing) {
  write_file(config(), "{}");
  // The limits by number: 200 characters pass, 201 are too long, and 4097 are called invalid
  // instead of too long. A blank model counts as not filled in, and a tab is refused although a
  // plain space inside is accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "请填写生图模型 ID"},
      {std::string(201, 'm'), "生图模型 ID 过长"},
      {std::string(4097, 'm'), "生图模型 ID 无效"},
      {"a\tb", "生图模型 ID 无效"},
      {std::string(200, 'm'), "请先在安装中心安装 Node.js 22 或更高版本"},
      {"with space", "请先在安装中心安装 Node.js 22 或更高版本"},
  };
  for (const auto& [model, error] : cases) {
    auto saved = save_image_mcp_settings(settings_with(model), revision());
    ASSERT_FALSE(saved) << model.substr(0, 20);
    EXPECT_EQ(saved.error(), error);
  }
  // Node.js is still absent, yet the error is about the revision: an outdated reading is reported
  // before the search for Node.js.
  EXPECT_EQ(save_image_mcp_settings(settings_with(), "missing").error(), "Claude Code 配置已被其他程序修改，请重新读取后保存");
  EXPECT_EQ(read_file(config()), "{}");
  // Neither the component nor a backup may appear, since both would live under this folder.
  EXPECT_FALSE(fs::exists(env_.home() / ".claude"));
}

TEST_F(ImageMcp, AFileThatReceivesTheKeyKeepsOnlyItsOwnersBits) {
  if (!testing::modes_kept()) GTEST_SKIP() << testing::kModesNotKept;
  place_node(env_);
  // The mode set before the save and the one expected after it: the old mode with only the owner's
  // bits kept, so 0640 becomes 0600 and 0400 stays 0400.
  struct Case {
    unsigned before;
    unsigned after;
  };
  // Group and other bits go; the owner's (and an unusual owner-only mode) stay.
  for (const auto& c : {Case{0644, 0600}, Case{0666, 0600}, Case{0640, 0600}, Case{0600, 0600}, Case{0400, 0400}}) {
    // Starts each round without the entry, so the key really is written again under the mode being
    // tested.
    write_file(config(), "{\"mcpServers\":{}}");
    ASSERT_TRUE(testing::set_mode(config(), c.before));
    auto saved = save_image_mcp_settings(settings_with(), revision());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(servers()["corvane-image"]["env"]["OPENAI_API_KEY"], "sk-new");
    EXPECT_EQ(testing::mode_of(config()), c.after) << std::oct << c.before;
  }
}

// Decides which entries count as the program's own. The command needs the file name node or
// node.exe, in any folder and, as NODE.EXE shows, in capitals too; args must be exactly the
// script; type may be absent, null or "stdio" in lower case.
TEST_F(ImageMcp, ManagedEntryRule) {
  // The rule compares text, so this path need not exist. A single space after it is enough to make
  // the entry foreign.
  const std::string s = "/h/.claude/corvane/mcp/corvane-image/v/dist/index.js";
  const std::vector<std::pair<json, bool>> cases = {
      {{{"command", "C:\\Program Files\\nodejs\\NODE.EXE"}, {"args", {s}}}, true},
      {{{"command", "/usr/bin/node"}, {"args", {s}}, {"type", "stdio"}}, true},
      {{{"command", "node"}, {"args", {s}}, {"type", nullptr}}, true},
      {{{"command", "node"}, {"args", {s}}, {"type", "STDIO"}}, false},
      {{{"command", "nodejs"}, {"args", {s}}}, false},
      {{{"command", "node"}, {"args", {s, "x"}}}, false},
      {{{"command", "node"}, {"args", {s + " "}}}, false},
      {json::array(), false},
  };
  for (const auto& [entry, managed] : cases) EXPECT_EQ(is_managed_image_entry(entry, s), managed) << entry.dump();
}

// Only decodes the arguments, without running the command. Settings may be an object, where apiKey
// can be absent or null and unknown fields are ignored, or an array of exactly three elements,
// where a missing key must be written as null.
TEST_F(ImageMcp, SettingsArgumentThroughTheCatalogueRow) {
  const CommandRow* row = find_command_row("save_image_mcp");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->body, nullptr);
  const std::string prefix = "invalid args `settings` for command `save_image_mcp`: ";
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"baseUrl", "u"}, {"model", "m"}}, ""},
      {{{"baseUrl", "u"}, {"model", "m"}, {"apiKey", nullptr}, {"other", 1}}, ""},
      {json::array({"u", "m", nullptr}), ""},
      {json::array({"u", "m", "k"}), ""},
      {json::array({"u", "m"}), "invalid length 2, expected struct ImageSettings with 3 elements"},
      {json::array({"u", "m", "k", "x"}), "invalid length 4, expected struct ImageSettings with 3 elements"},
      {{{"model", "m"}}, "missing field `baseUrl`"},
      {{{"baseUrl", 1}, {"model", "m"}}, "invalid type for field `baseUrl`, expected a string"},
      {{{"baseUrl", "u"}, {"model", "m"}, {"apiKey", 5}}, "invalid type for field `apiKey`, expected a string"},
      {nullptr, "invalid type: null, expected struct ImageSettings"},
      {"text", "invalid type: string \"text\", expected struct ImageSettings"},
  };
  for (const auto& [value, error] : cases) {
    auto args = decode_args(row->name, row->args, json{{"settings", value}, {"revision", "missing"}});
    // Success is turned into an empty string, so one comparison covers both outcomes: a value
    // wrongly accepted shows up as empty text against the expected message.
    EXPECT_EQ(args ? std::string() : args.error(), error.empty() ? "" : prefix + error) << value.dump();
  }
  auto missing = decode_args(row->name, row->args, json{{"revision", "missing"}});
  EXPECT_EQ(missing.error(), prefix + "command save_image_mcp missing required key settings");
}

// The hook runs while the lock is held. Blocking in it shows who waits for the lock; throwing from
// it leaves the lock as after a crash.
TEST_F(ImageMcp, LockWaitsAndBreaksAfterAnAbnormalEnd) {
  place_node(env_);
  write_file(config(), "{}");
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Only the first save may stop here: a second set_value on the same promise would throw. The
  // static flag needs no guard of its own, because the hook is entered only under the lock.
  settings().mcp.inside_lock = [&](std::string_view) {
    static bool first = true;
    if (first) {
      first = false;
      entered.set_value();
      released.wait();
    }
  };
  const std::string rev = revision();
  // launch::async is required: a deferred task would start only at get(), and the wait for entered
  // would never end.
  auto first = std::async(std::launch::async, [&] { return save_image_mcp_settings(settings_with(), rev); });
  entered.get_future().wait();
  // Reads and the check do not wait for the lock.
  EXPECT_TRUE(image_mcp_status_report());
  // The first save is held before it writes, so the file is still "{}" and the check answers that
  // nothing is saved yet.
  EXPECT_EQ(check_image_mcp_config(rev).error(), "请先保存并启用当前生图 MCP 配置");
  auto second = std::async(std::launch::async, [&] { return save_image_mcp_settings(settings_with(), rev); });
  // Still not ready after 200 ms, although its revision is valid at this moment: it is waiting for
  // the lock.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  ASSERT_TRUE(first.get());
  // The second save compares its revision only after getting the lock. By then the first has
  // changed the file, so the second is refused instead of overwriting that result.
  EXPECT_EQ(second.get().error(), "Claude Code 配置已被其他程序修改，请重新读取后保存");

  // The exception leaves through the caller while the lock is held. Afterwards saves and removals
  // are refused at once, without waiting, and only the status can still be read.
  settings().mcp.inside_lock = [](std::string_view) { throw std::runtime_error("fault"); };
  EXPECT_THROW(remove_image_mcp_entry(revision()), std::runtime_error);
  // With the hook gone, the errors below can come only from the state of the lock.
  settings().mcp.inside_lock = nullptr;
  EXPECT_EQ(save_image_mcp_settings(settings_with(), revision()).error(), "MCP 正在处理");
  EXPECT_EQ(remove_image_mcp_entry(revision()).error(), "MCP 正在处理");
  EXPECT_TRUE(image_mcp_status_report());
}

}  // namespace
}  // namespace corvane::mcp
