// The corvane-video entry: status in each state, the save with its rules and the exact entry,
// the removal, the lock, and the settings decoder behind the catalogue row.
#include "mcp/video_mcp.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/args.h"
#include "lib/catalogue.h"
#include "mcp/claude_json.h"
#include "mcp/mcp_lock.h"
#include "mcp/path_text.h"
#include "mcp/video_install.h"
#include "platform/os.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "video_fixture.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Saves, reads and removes the entry in a temporary home, then compares both the returned status
// and the bytes on disk. A save needs Node.js, an installed package and the revision of the file
// as last read, so most tests place the first two and take the third just before the call. The
// revision is the SHA-256 of the file, or "missing" when there is none, and each successful change
// makes the earlier one stale. Refusals are compared by their exact text, since the order of the
// checks decides which one the user sees.
constexpr std::string_view kRelay = "https://relay.test/v1";

class VideoMcp : public ::testing::Test {
 protected:
  // Drive roots and PATH point at folders under the temporary home that hold no Node.js, so one
  // installed on the machine is not picked up. A test has Node.js only after place_node().
  void SetUp() override {
    testing::use_as_builtin(builtin_);
    settings().tools.drive_roots = {(env_.root() / "none").string() + "/"};
    env_.set("PATH", (env_.root() / "bin").string());
  }
  // The operation lock lives outside the fixture, so it is reset here to keep one test's state
  // from reaching the next.
  void TearDown() override { reset_mcp_operation_lock_for_tests(); }

  fs::path root() const { return testing::default_video_root(env_); }
  fs::path config() const { return env_.home() / ".claude.json"; }
  // Reads the file anew on each call, so the value is current. A test that needs a stale revision
  // must keep a copy from before the change. The result is dereferenced unchecked, so the file has
  // to be readable.
  std::string revision() const { return read_claude_json(config())->revision; }
  // A missing entry comes back as null instead of throwing, because the parsed document is a
  // temporary that operator[] may extend.
  json entry() const { return json::parse(read_file(config()))["mcpServers"]["corvane-video"]; }
  std::string script() const { return path_text(root() / "0.3.2" / "dist" / "index.js"); }
  fs::path place_node() const {
    const fs::path node = env_.localappdata() / "Programs/nodejs/node.exe";
    testing::Standin::place(node, {{"default", {{"stdout", "v22.3.0\n"}}}});
    return node;
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
  // on. Installing a second version makes that one current.
  void install(const testing::VideoPackage& package) const {
    ASSERT_TRUE(install_package_zip(root(), package.release, package.archive));
  }
  // Settings that pass every rule, so a test can spoil one field and know which rule answered.
  VideoSettings good(std::string model = "seedance-x") const {
    return {std::string(kRelay), std::move(model), std::string("sk-video"), "720p"};
  }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::VideoPackage builtin_ = testing::video_package("0.3.2");
};

TEST_F(VideoMcp, StatusWithoutAnything) {
  auto status = video_mcp_status();
  ASSERT_TRUE(status) << status.error();
  const json expected = {{"installed", false},
                         {"installedVersion", nullptr},
                         {"bundledVersion", "0.3.2"},
                         {"registered", false},
                         {"managed", false},
                         {"configFile", path_text(config())},
                         {"revision", "missing"},
                         {"installDirectory", path_text(root())},
                         {"hasApiKey", false},
                         {"baseUrl", "https://" + settings().relay.relay_host + "/v1"},
                         {"model", "doubao-seedance-2-0-mini-260615"},
                         {"resolution", "720p"}};
  EXPECT_EQ(*status, expected);
  // These twelve characters are the opening brace, the quoted key, the colon and the opening quote
  // of the value. baseUrl comes before bundledVersion because 'a' sorts before 'u'.
  EXPECT_EQ(status->dump().substr(0, 12), "{\"baseUrl\":\"");  // keys in byte order

  // An array where an object belongs is an error even for a plain status read, rather than being
  // taken for an empty list.
  write_file(config(), "{\"mcpServers\": []}");
  EXPECT_EQ(video_mcp_status().error(), "全局配置或顶层 mcpServers 不是对象，原文件未修改");
}

TEST_F(VideoMcp, SaveWritesTheEntryAndKeepsWhatIsNotOurs) {
  const fs::path node = place_node();
  install(builtin_);
  // A state folder the user chose elsewhere, absolute as this system writes it.
  const std::string chosen_state = path_text(env_.root() / "other" / "drive" / "tasks");
  // The old entry mixes values that survive with values that do not. Of its five environment keys
  // the proxy and the absolute state folder stay and the other three go; six are then written,
  // which gives the eight expected below. The command is replaced, while cwd and the neighbouring
  // server stay.
  write_file(config(), json{{"mcpServers",
                             {{"corvane-video",
                               {{"cwd", "/work"},
                                {"command", "old"},
                                {"env",
                                 {{"HTTPS_PROXY", "http://proxy"},
                                  {"CORVANE_VIDEO_DURATIONS", "5,10"},
                                  {"CORVANE_VIDEO_PATH_PREFIX", "x"},
                                  {"CORVANE_VIDEO_OUTPUT_DIR", "/out"},
                                  {"CORVANE_VIDEO_STATE_DIR", chosen_state}}}}},
                              {"other", {{"command", "x"}}}}},
                            {"theme", "dark"}}
                           .dump());
  // Outer spaces are trimmed and the inner one is kept, so the stored model is "seedance x". The
  // address also loses its trailing slash.
  VideoSettings s = good("  seedance x  ");
  s.base_url = "  https://relay.test/v1/  ";
  auto saved = save_video_mcp_settings(s, revision());
  ASSERT_TRUE(saved) << saved.error();
  const json expected = {{"type", "stdio"},
                         {"command", path_text(node)},
                         {"args", {script()}},
                         {"cwd", "/work"},
                         {"env",
                          {{"HTTPS_PROXY", "http://proxy"},
                           {"CORVANE_VIDEO_MODE", "relay"},
                           {"CORVANE_VIDEO_API_FORMAT", "pellow-seedance"},
                           {"CORVANE_VIDEO_BASE_URL", "https://relay.test/v1"},
                           {"CORVANE_VIDEO_API_KEY", "sk-video"},
                           {"CORVANE_VIDEO_MODEL", "seedance x"},
                           {"CORVANE_VIDEO_RESOLUTION", "720p"},
                           {"CORVANE_VIDEO_STATE_DIR", chosen_state}}}};
  EXPECT_EQ(entry(), expected);
  const json document = json::parse(read_file(config()));
  EXPECT_EQ(document["theme"], "dark");
  EXPECT_EQ(document["mcpServers"]["other"], json({{"command", "x"}}));
  // A backup is named here because a file existed before the save; with a new file the name is
  // empty.
  EXPECT_TRUE(fs::exists((*saved)["backupFile"].get<std::string>()));
  EXPECT_EQ((*saved)["ok"], true);
  const json& status = (*saved)["status"];
  EXPECT_EQ(status["registered"], true);
  EXPECT_EQ(status["managed"], true);
  EXPECT_EQ(status["installedVersion"], "0.3.2");
  EXPECT_EQ(status["hasApiKey"], true);
  EXPECT_EQ(status["model"], "seedance x");
  // The returned status already carries the revision of the file just written, so a caller can
  // save again without another read.
  EXPECT_EQ(status["revision"], revision());

  // Saving again without a key keeps the stored one on the same site (the default port and
  // a trailing slash do not change the site).
  VideoSettings again = good();
  // A key of spaces counts as no key given, which makes the save look for the stored one.
  again.api_key = "   ";
  again.base_url = "https://relay.test:443/v1/";
  ASSERT_TRUE(save_video_mcp_settings(again, revision()));
  EXPECT_EQ(entry()["env"]["CORVANE_VIDEO_API_KEY"], "sk-video");
  // A different host must not receive the key stored for the old one, so the save asks for a new
  // key instead of reusing it.
  again.base_url = "https://moved.test/v1";
  EXPECT_EQ(save_video_mcp_settings(again, revision()).error(), "中转站已更换，请重新输入该站点的 API 令牌");
}

TEST_F(VideoMcp, NewFileAndTheStateFolder) {
  place_node();
  install(builtin_);
  // "missing" is the revision to pass while no file exists; any other value would claim that one
  // had been read.
  auto saved = save_video_mcp_settings(good(), "missing");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["backupFile"], "");
  EXPECT_EQ((*saved)["status"]["revision"].get<std::string>().size(), 64u);
  EXPECT_EQ(entry()["env"]["CORVANE_VIDEO_STATE_DIR"], path_text(root() / "tasks"));

  // A stored folder stays only when it is absolute as the system counts it ("/tasks" lacks a
  // drive on Windows).
  const std::string rooted = "/elsewhere/tasks";
  // Each stored value is paired with whether a save keeps it. A relative path, an empty text and a
  // number are replaced by the tasks folder under the component root.
  const std::vector<std::pair<json, bool>> stored_folders = {
      {json("tasks"), false}, {json(""), false}, {json(5), false}, {json(rooted), !platform::is_windows()},
      {json(path_text(env_.root() / "kept" / "tasks")), true}};
  for (const auto& [stored, kept] : stored_folders) {
    json document = json::parse(read_file(config()));
    document["mcpServers"]["corvane-video"]["env"]["CORVANE_VIDEO_STATE_DIR"] = stored;
    write_file(config(), document.dump());
    // Every round rewrites the file by hand first, so the revision has to be read again for each
    // save.
    ASSERT_TRUE(save_video_mcp_settings(good(), revision())) << stored;
    EXPECT_EQ(entry()["env"]["CORVANE_VIDEO_STATE_DIR"], kept ? stored : json(path_text(root() / "tasks"))) << stored;
  }
  // An entry that is not an object has nothing to keep and is built from scratch: six connection
  // values and the state folder make seven.
  for (const json& stored : {json("a text"), json::array({1})}) {
    write_file(config(), json{{"mcpServers", {{"corvane-video", stored}}}}.dump());
    ASSERT_TRUE(save_video_mcp_settings(good(), revision()));
    EXPECT_EQ(entry()["type"], "stdio");
    EXPECT_EQ(entry()["env"].size(), 7u);
  }
}

TEST_F(VideoMcp, SettingsRules) {
  place_node();
  install(builtin_);
  write_file(config(), "{}");
  const std::string before = read_file(config());
  struct Case {
    VideoSettings settings;
    std::string error;
  };
  // Starts from valid settings each time, so the expected text can only come from the field that
  // was changed.
  auto with = [&](auto change) {
    VideoSettings s = good();
    change(s);
    return s;
  };
  const std::string model_text = "请填写一个有效的视频模型 ID";
  // The resolution is compared exactly: " 720p" is refused for its space and "1080P" for its
  // capital, although spaces around a model or an address are forgiven. A missing key is refused
  // here because the file holds no stored one to fall back on.
  const std::vector<Case> cases = {
      {with([](VideoSettings& s) { s.model = std::string(101, 'm'); }), model_text},
      {with([](VideoSettings& s) {
         s.model.clear();
         // The limit counts bytes, not characters: this character takes three bytes in UTF-8, so
         // 34 of them make 102 and pass the limit of 100.
         for (int i = 0; i < 34; ++i) s.model += "视";
       }),
       model_text},
      {with([](VideoSettings& s) { s.model = "a,b"; }), model_text},
      {with([](VideoSettings& s) { s.model = "a\tb"; }), model_text},
      {with([](VideoSettings& s) { s.model = "   "; }), model_text},
      {with([](VideoSettings& s) { s.resolution = " 720p"; }), "分辨率无效"},
      {with([](VideoSettings& s) { s.resolution = "1080P"; }), "分辨率无效"},
      {with([](VideoSettings& s) {
         // The message is about the model, so an empty model is what gets reported when it comes
         // together with this resolution.
         s.resolution = "4k";
         s.model = "";
       }),
       model_text},
      {with([](VideoSettings& s) { s.base_url = "http://relay.test/v1"; }), "中转地址必须使用 HTTPS 并以 /v1 结尾"},
      {with([](VideoSettings& s) { s.base_url = "relay"; }), "请输入有效的中转地址"},
      {with([](VideoSettings& s) { s.api_key = std::nullopt; }), "请输入有效的 API 令牌"},
      {with([](VideoSettings& s) { s.api_key = "sk\nx"; }), "请输入有效的 API 令牌"},
  };
  for (const auto& c : cases) {
    auto saved = save_video_mcp_settings(c.settings, revision());
    ASSERT_FALSE(saved) << c.settings.model << c.settings.resolution;
    EXPECT_EQ(saved.error(), c.error) << c.settings.model << c.settings.resolution;
    EXPECT_EQ(read_file(config()), before);
  }
  // No backup folder appears either, so a refusal comes before anything is written, not after a
  // copy was made.
  EXPECT_FALSE(fs::exists(env_.home() / ".claude/backups"));
  // Exactly 100 bytes is still allowed, against 101 in the first case above. This save changes the
  // file, so the next one reads the revision again.
  EXPECT_TRUE(save_video_mcp_settings(good(std::string(100, 'm')), revision()));
  EXPECT_TRUE(save_video_mcp_settings(good("1080p model"), revision()));
}

TEST_F(VideoMcp, SaveNeedsAnInstalledRecentPackageAndNode) {
  write_file(config(), "{}");
  // The steps below clear one obstacle at a time and so fix the order of the checks: Node.js
  // first, then an installed package, then its version, then its files.
  EXPECT_EQ(save_video_mcp_settings(good(), revision()).error(), "请先在安装中心安装 Node.js 22 或更高版本");
  place_node();
  EXPECT_EQ(save_video_mcp_settings(good(), revision()).error(), "请先安装视频 MCP");
  const testing::VideoPackage old = testing::video_package("0.2.9");
  install(old);
  EXPECT_EQ(save_video_mcp_settings(good(), revision()).error(), "请先将视频 MCP 升级到 0.3.0 或更高版本，再保存新配置");
  // 0.3.0 is the lowest version accepted. It is older than the bundled 0.3.2, so a save does not
  // demand the newest package.
  const testing::VideoPackage first = testing::video_package("0.3.0");
  install(first);
  EXPECT_TRUE(save_video_mcp_settings(good(), revision()));
  // The installed state still names 0.3.0, but the digest of this file no longer matches. Even a
  // file that is never run blocks the save.
  write_file(root() / "0.3.0/NOTICE.txt", "changed");
  EXPECT_EQ(save_video_mcp_settings(good(), revision()).error(), "MCP 文件校验失败，请重新安装组件");
}

TEST_F(VideoMcp, StatusReadsTheEntryAsItStands) {
  install(builtin_);
  struct Case {
    json entry;
    bool registered, managed, has_key;
    std::string base_url;
  };
  const std::string fallback = "https://" + settings().relay.relay_host + "/v1";
  // An entry counts as registered when it is an object, and as managed when its first argument is
  // exactly the installed script; later arguments do not matter, but a change of case or a
  // backslash does. The default address stands in only for an absent value: an empty one is shown
  // as it is, and a key of two spaces still counts as a key.
  const std::vector<Case> cases = {
      {{{"args", {script()}}, {"env", {{"CORVANE_VIDEO_API_KEY", "  "}, {"CORVANE_VIDEO_BASE_URL", ""}}}}, true, true, true, ""},
      {{{"args", {script(), "--more"}}}, true, true, false, fallback},
      {{{"args", {path_text(root() / "0.3.2" / "DIST" / "index.js")}}}, true, false, false, fallback},
      {{{"args", {path_text(root() / "0.3.2") + "/dist\\index.js"}}}, true, false, false, fallback},
      {{{"args", json::array()}}, true, false, false, fallback},
      {json("text"), false, false, false, fallback},
  };
  for (const auto& c : cases) {
    // Written directly, because a save would never produce most of these shapes.
    write_file(config(), json{{"mcpServers", {{"corvane-video", c.entry}}}}.dump());
    auto status = video_mcp_status();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["registered"], c.registered) << c.entry;
    EXPECT_EQ((*status)["managed"], c.managed) << c.entry;
    EXPECT_EQ((*status)["hasApiKey"], c.has_key) << c.entry;
    EXPECT_EQ((*status)["baseUrl"], c.base_url) << c.entry;
  }
}

TEST_F(VideoMcp, RemoveLeavesTheComponent) {
  place_node();
  install(builtin_);
  ASSERT_TRUE(save_video_mcp_settings(good(), "missing"));
  // The save above created the file, so "missing" is stale by now. Removal follows the same
  // revision rule as saving.
  EXPECT_EQ(remove_video_mcp_entry("missing").error(), "Claude Code 配置已被其他程序修改，请重新读取后保存");
  auto removed = remove_video_mcp_entry(revision());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ((*removed)["status"]["registered"], false);
  EXPECT_EQ((*removed)["status"]["managed"], false);
  EXPECT_EQ((*removed)["status"]["installed"], true);
  // Only the entry goes; the object that held it stays, now empty.
  EXPECT_EQ(json::parse(read_file(config()))["mcpServers"], json::object());
  EXPECT_TRUE(fs::exists(script()));
}

TEST_F(VideoMcp, TwoSavesFromOneStatusRunOneAfterTheOther) {
  place_node();
  install(builtin_);
  write_file(config(), "{}");
  // Both saves get this one revision, so whichever runs second must find it out of date.
  const std::string read_once = revision();
  // The first promise reports that a save is inside the lock, the second lets it leave. Together
  // they fix the order without relying on timing.
  std::promise<void> entered;
  std::promise<void> go_on;
  std::shared_future<void> released = go_on.get_future().share();
  std::atomic<int> calls{0};
  // The hook runs inside the lock on the thread of each save, hence the atomic counter. Only the
  // call that sees 0 stops and waits; a later one passes straight through, or the second save
  // would signal the same promise twice and throw.
  settings().mcp.inside_lock = [&](std::string_view) {
    if (calls.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
  };
  // The async policy forces a thread of its own; a deferred call would not start until get() and
  // the wait below would never end.
  auto first = std::async(std::launch::async, [&] { return save_video_mcp_settings(good("first"), read_once); });
  // The second save may start only once the first holds the lock, otherwise either could win.
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return save_video_mcp_settings(good("second"), read_once); });
  // The second waits for the lock while the first holds it; reads go on meanwhile.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The first save is still parked in the lock here, so a status read that needed the lock would
  // hang.
  EXPECT_TRUE(video_mcp_status());
  go_on.set_value();
  ASSERT_TRUE(first.get());
  // The revision is compared after the lock is taken. Had it been compared before waiting, this
  // save would have passed and overwritten the first.
  auto late = second.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Claude Code 配置已被其他程序修改，请重新读取后保存");
  EXPECT_EQ(entry()["env"]["CORVANE_VIDEO_MODEL"], "first");
}

TEST_F(VideoMcp, DecoderOverTheCatalogueRow) {
  const CommandRow* row = find_command_row("save_video_mcp");
  ASSERT_NE(row, nullptr);
  const json object = {{"baseUrl", "b"}, {"model", "m"}, {"apiKey", "k"}, {"resolution", "720p"}, {"extra", 1}};
  // Success is turned into an empty text, so accepted and refused values fit in one table.
  auto text_of = [&](const json& settings) {
    auto args = decode_args("save_video_mcp", row->args, json{{"settings", settings}, {"revision", "missing"}});
    return args ? std::string() : args.error();
  };
  auto reason = [](std::string r) { return "invalid args `settings` for command `save_video_mcp`: " + r; };
  auto without = [&](const char* key) {
    json o = object;
    o.erase(key);
    return o;
  };
  auto with = [&](const char* key, json value) {
    json o = object;
    o[key] = std::move(value);
    return o;
  };
  // Only the shape is checked here: "b" passes as an address, and unknown fields are ignored. The
  // key is the one field that may be absent or null. An array gives the fields by position, in the
  // order address, model, key, resolution, and must have all four, with null standing for no key.
  const std::vector<std::pair<json, std::string>> cases = {
      {object, ""},
      {without("apiKey"), ""},
      {with("apiKey", nullptr), ""},
      {without("resolution"), reason("missing field `resolution`")},
      {without("baseUrl"), reason("missing field `baseUrl`")},
      {with("model", 1), reason("invalid type: integer `1`, expected a string")},
      {with("apiKey", true), reason("invalid type: boolean `true`, expected a string")},
      {with("model", nullptr), reason("invalid type: null, expected a string")},
      {json(nullptr), reason("invalid type: null, expected struct VideoSettings")},
      {json("text"), reason("invalid type: string \"text\", expected struct VideoSettings")},
      {json::array({"b", "m", nullptr, "720p"}), ""},
      {json::array({"b", "m", nullptr}), reason("invalid length 3, expected struct VideoSettings with 4 elements")},
      {json::array({"b", "m", nullptr, "720p", "x"}), reason("invalid length 5, expected fewer elements in array")},
      {json::array({"b", 2, nullptr, "720p"}), reason("invalid type: integer `2`, expected a string")},
  };
  for (const auto& [settings_value, expected] : cases) EXPECT_EQ(text_of(settings_value), expected) << settings_value;
  // With several fields absent, only the first is named.
  EXPECT_EQ(text_of(json::object()), reason("missing field `baseUrl`"));

  // Decoding keeps the spaces around " b "; trimming belongs to the save.
  auto decoded = decode_video_settings(json::array({" b ", "m", nullptr, "1080p"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->base_url, " b ");
  EXPECT_FALSE(decoded->api_key);
  EXPECT_EQ(decoded->resolution, "1080p");
  // An empty key stays an empty text, distinct from the missing value that null gives.
  EXPECT_EQ(decode_video_settings(with("apiKey", ""))->api_key, std::optional<std::string>(""));
}

}  // namespace
}  // namespace corvane::mcp
