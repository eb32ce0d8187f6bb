// CC Switch's import link: reading the link, the payload, the import around a stand-in
// node.exe, the real import script on Node.js 22, and the link command.
#include <functional>
#include <thread>

#include "companion_support.h"
#include "companions/cc_switch_import.h"
#include "companions/cc_switch_state.h"
#include "companions/companion_scripts.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/settings_guard.h"

namespace corvane::companions {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;
using test::calls_named;

const std::string kMinimal = "name=Acme&endpoint=https%3A%2F%2Fapi.example.test&apiKey=sk-1&model=m1";

TEST(FormValues, DecodingRules) {
  struct Case {
    std::string query, key, value;
  };
  for (const auto& c : std::vector<Case>{{"name=a+b%20c", "name", "a b c"},
                                         {"name=first&name=second", "name", "first"},
                                         {"Name=upper&name=lower", "name", "lower"},
                                         {"NAME=upper", "name", ""},
                                         {"name=%FFx", "name", "\xEF\xBF\xBDx"},
                                         {"name=%zz%4", "name", "%zz%4"},
                                         {"&&name=x&", "name", "x"},
                                         {"name", "name", ""},
                                         {"na%6De=decoded-key", "name", "decoded-key"},
                                         {"name=a=b", "name", "a=b"},
                                         {"name=%E4%BD%A0", "name", "你"},
                                         {"other=1", "name", ""}}) {
    EXPECT_EQ(form_value(c.query, c.key), c.value) << c.query;
  }
}

TEST(FormValues, TierDefaultsAndApiFormats) {
  ImportLink l = read_import_link(kMinimal);
  EXPECT_EQ(l.name, "Acme");
  EXPECT_EQ(l.endpoint, "https://api.example.test");
  EXPECT_EQ(l.sonnet_model, "m1");
  EXPECT_EQ(l.opus_model, "m1");
  EXPECT_EQ(l.haiku_model, "m1");
  EXPECT_EQ(l.fable_model, "m1");
  EXPECT_EQ(l.api_format, "anthropic");
  l = read_import_link(kMinimal + "&opusModel=o2&haikuModel=h3");
  EXPECT_EQ(l.fable_model, "o2");  // the fable tier follows opus, not model
  EXPECT_EQ(l.sonnet_model, "m1");
  EXPECT_EQ(l.haiku_model, "h3");
  EXPECT_EQ(read_import_link(kMinimal + "&fableModel=f4&opusModel=o2").fable_model, "f4");

  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"gemini", "gemini"},
                                                                                {"openai-responses", "openai_responses"},
                                                                                {"openai_responses", "openai_responses"},
                                                                                {"openai-chat", "openai_chat"},
                                                                                {"openai_chat", "openai_chat"},
                                                                                {"OpenAI_Chat", "anthropic"},
                                                                                {"Gemini", "anthropic"},
                                                                                {"", "anthropic"},
                                                                                {"other", "anthropic"}}) {
    EXPECT_EQ(normalise_api_format(in), out) << in;
  }
}

TEST(Payload, ExactShape) {
  const ImportLink l = read_import_link(kMinimal + "&sonnetModel=s&apiFormat=openai-chat");
  EXPECT_EQ(import_payload(l, "/p/.cc-switch/cc-switch.db", "/p/.cc-switch/settings.json").dump(),
            R"({"claudeMeta":{"apiFormat":"openai_chat"},"dbPath":"/p/.cc-switch/cc-switch.db",)"
            R"("endpoint":"https://api.example.test","meta":{"apiFormat":"openai_chat","claudeDesktopMode":"proxy",)"
            R"("claudeDesktopModelRoutes":{"claude-fable-5":{"labelOverride":"m1","model":"m1"},)"
            R"("claude-haiku-4-5":{"labelOverride":"m1","model":"m1"},"claude-opus-5":{"labelOverride":"m1","model":"m1"},)"
            R"("claude-sonnet-5":{"labelOverride":"s","model":"s"}}},"name":"Acme","settings":{"env":{)"
            R"("ANTHROPIC_AUTH_TOKEN":"sk-1","ANTHROPIC_BASE_URL":"https://api.example.test",)"
            R"("ANTHROPIC_DEFAULT_FABLE_MODEL":"m1","ANTHROPIC_DEFAULT_HAIKU_MODEL":"m1",)"
            R"("ANTHROPIC_DEFAULT_OPUS_MODEL":"m1","ANTHROPIC_DEFAULT_SONNET_MODEL":"s","ANTHROPIC_MODEL":"m1"}},)"
            R"("settingsPath":"/p/.cc-switch/settings.json"})");
}

class Import : public test::CompanionTest {
 protected:
  Import() { root_ = set_install_root(); }
  fs::path node_path() const { return root_ / "NodeJS/node.exe"; }
  fs::path root_;
};

TEST_F(Import, FailureTexts) {
  for (const auto* incomplete : {"endpoint=e&apiKey=k&model=m", "name=n&apiKey=k&model=m", "name=n&endpoint=e&model=m",
                                 "name=n&endpoint=e&apiKey=k", ""}) {
    EXPECT_EQ(import_cc_switch_provider(incomplete).error(), "Claude Desktop 导入信息不完整") << incomplete;
  }
  // A name of one space is present; without a database the import stops there.
  EXPECT_EQ(import_cc_switch_provider("name=+&endpoint=e&apiKey=k&model=m").error(),
            "CC Switch 尚未完成首次启动，请先打开一次 CC Switch 后重试。");
  fs::create_directories(cc_db());  // a folder is no database
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error(), "CC Switch 尚未完成首次启动，请先打开一次 CC Switch 后重试。");
  fs::remove(cc_db());
  make_db();
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error(), "同步 Claude Desktop 配置需要先安装 Node.js。");

  write_file(node_path(), "not a program");  // cannot be started
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error().rfind("同步 Claude Desktop 配置失败：", 0), 0u);

  auto node = Standin::place(node_path(), {{"default", {{"exit", 3}, {"stderr", "  Error: database is locked\n"}}}});
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error(), "同步 Claude Desktop 配置失败：Error: database is locked");
  node.answer({{"stdout", "{oops"}});
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error().rfind("CC Switch 返回了无效的同步结果：[json.exception", 0), 0u);
  settings().companions.import_script_limit = std::chrono::milliseconds(1200);
  node.answer({{"sleep_ms", 5000}, {"stdout", "{}"}});
  EXPECT_EQ(import_cc_switch_provider(kMinimal).error(), "同步 Claude Desktop 配置失败：命令执行超过 1 秒，已自动终止");
}

TEST_F(Import, PayloadReachesTheScriptUnchanged) {
  make_db();
  auto node = Standin::place(node_path(), {{"default", {{"stdout", R"(  {"updated":false,"id":"x","name":"Acme"} )"}}}});
  auto done = import_cc_switch_provider(kMinimal);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->dump(), R"({"id":"x","name":"Acme","updated":false})");
  const auto runs = node.calls();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args(), (std::vector<std::string>{"--no-warnings", "-e", std::string(cc_switch_import_js())}));
  const json expected =
      import_payload(read_import_link(kMinimal), cc_db().string(), (cc_dir() / "settings.json").string());
  EXPECT_EQ(runs[0].var("CORVANE_CC_DESKTOP_PAYLOAD"), expected.dump());
}

// ---- programs another account could have planted ----

// The default install root on a drive root, as on a machine where no root was chosen, and a
// where.exe that answers what the test tells it.
class Planted : public test::CompanionTest {
 protected:
  Planted() {
    settings().tools.drive_roots = {(env_.root() / "drives/D/").string()};
    fs::create_directories(env_.root() / "drives/D");
    env_.set("PATH", (env_.root() / "bin").string());
    where_ = Standin::place(env_.root() / "bin/where.exe", {{"default", {{"exit", 1}}}});
    make_db();
  }
  fs::path planted_node() const { return env_.root() / "drives/D/cvn/NodeJS/node.exe"; }

  corvane::testing::SettingsGuard guard_;
  std::optional<Standin> where_;
};

// The state reader and the import hand the database path and the provider key to Node.js: a
// node.exe another account could have planted or changed is skipped as not found (one line
// names it), a later candidate is used, and where.exe's answer is held to the same rule.
TEST_F(Planted, NodeJsOthersCouldChangeIsNeverRun) {
  CORVANE_SKIP_WITHOUT_OWNERS() << " (the rule is tested on fixed descriptors: WindowsDescriptor.*)";
  struct Case {
    const char* name;
    std::function<void(const fs::path& node)> plant;
  };
  const std::vector<Case> cases = {
      {"owned by another account",
       [](const fs::path& node) { ASSERT_TRUE(corvane::testing::give_to_another_account(node, true)); }},
      {"in a folder others can write",
       [](const fs::path& node) { fs::permissions(node.parent_path(), fs::perms::all, fs::perm_options::replace); }},
      {"writable by others itself", [](const fs::path& node) { fs::permissions(node, fs::perms::all, fs::perm_options::replace); }},
      {"a link to a program in a folder others can write",
       [](const fs::path& node) {
         const fs::path open = node.parent_path().parent_path().parent_path() / "open";
         fs::remove(node);
         Standin::place(open / "node.exe", {{"default", {{"stdout", R"({"routeEnabled":true})"}}}});
         fs::permissions(open, fs::perms::all, fs::perm_options::replace);
         fs::create_symlink(open / "node.exe", node);
       }},
  };
  const fs::path good_path = env_.root() / "ProgramFiles/nodejs/node.exe";
  for (const auto& c : cases) {
    fs::remove_all(env_.root() / "drives/D/cvn");
    fs::remove_all(env_.root() / "drives/D/open");
    fs::remove_all(good_path.parent_path());
    auto planted = Standin::place(planted_node(), {{"default", {{"stdout", R"({"routeEnabled":true})"}}}});
    c.plant(planted_node());
    const Standin seen = Standin::at(fs::canonical(planted_node()));
    where_->script({{"default", {{"stdout", planted_node().string() + "\r\n"}}}});

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(read_cc_switch_state().route_enabled) << c.name;
    EXPECT_EQ(import_cc_switch_provider(kMinimal).error(), "同步 Claude Desktop 配置需要先安装 Node.js。") << c.name;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(planted.call_count() + seen.call_count(), 0u) << c.name;
    EXPECT_NE(said.find("检测跳过 " + planted_node().string() + "："), std::string::npos) << c.name << ": " << said;

    // The next candidate is still found and used.
    auto good = Standin::place(good_path, {{"default", {{"stdout", R"({"routeEnabled":true})"}}}});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_cc_switch_state().route_enabled) << c.name;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(planted.call_count() + seen.call_count(), 0u) << c.name;
    EXPECT_EQ(good.call_count(), 1u) << c.name;
  }
}

// ---- the real import script on Node.js 22 ----

class ImportScript : public Import {
 protected:
  void SetUp() override {
    test::place_node_wrapper(node_path());
  }
  json rows() { return test::query(cc_db(), "SELECT id, app_type, name, is_current, meta, created_at FROM providers "
                                            "ORDER BY app_type, id"); }
};

TEST_F(ImportScript, NewProvider) {
  make_db("INSERT INTO providers (id, app_type, name, is_current, created_at) VALUES"
          " ('old', 'claude', 'Other', 1, 5), ('old', 'claude-desktop', 'Other', 1, 5);");
  auto done = import_cc_switch_provider("name=+My+Relay+&endpoint=https%3A%2F%2Fr.test&apiKey=k&model=m");
  ASSERT_TRUE(done) << done.error();
  const std::string id = (*done)["id"];
  EXPECT_EQ((*done)["updated"], false);
  EXPECT_EQ((*done)["name"], " My Relay ");
  ASSERT_EQ(id.size(), 8u + 24u);
  EXPECT_EQ(id.rfind("corvane-", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 8), std::string::npos);

  const json r = rows();
  ASSERT_EQ(r.size(), 4u);
  for (const auto& row : r) EXPECT_EQ(row["is_current"], row["id"] == id ? 1 : 0) << row.dump();
  const auto desktop = test::query(cc_db(), "SELECT meta, settings_config FROM providers WHERE app_type='claude-desktop' "
                                            "AND id='" + id + "'");
  const json meta = json::parse(desktop[0]["meta"].get<std::string>());
  EXPECT_EQ(meta["claudeDesktopMode"], "proxy");
  EXPECT_EQ(meta["claudeDesktopModelRoutes"]["claude-opus-5"]["model"], "m");
  EXPECT_EQ(json::parse(desktop[0]["settings_config"].get<std::string>())["env"]["ANTHROPIC_BASE_URL"], "https://r.test");
  EXPECT_EQ(json::parse(read_file(cc_dir() / "settings.json")),
            (json{{"currentProviderClaude", id}, {"currentProviderClaudeDesktop", id}}));

  // The same link again: same id, no new rows, updated.
  auto again = import_cc_switch_provider("name=+My+Relay+&endpoint=https%3A%2F%2Fr.test&apiKey=k&model=m");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["id"], id);
  EXPECT_EQ((*again)["updated"], true);
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ImportScript, ExistingNameKeepsItsIdAndMergesDuplicates) {
  make_db("INSERT INTO providers (id, app_type, name, is_current, created_at, meta) VALUES"
          " ('A', 'claude', ' Acme ', 0, 10, '{\"apiFormat\":\"gemini\",\"keep\":1}'),"
          " ('A2', 'claude', 'ACME', 0, 20, NULL),"
          " ('Z', 'claude', 'Zeta', 1, 1, NULL),"
          " ('D', 'claude-desktop', 'acme', 1, 3, '{\"desktopOnly\":\"x\",\"claudeDesktopMode\":\"direct\"}');");
  write_file(cc_dir() / "settings.json", "\xEF\xBB\xBF{\"language\":\"zh\",\"currentProviderClaude\":\"Z\"}");
  auto done = import_cc_switch_provider("name=acme&endpoint=e&apiKey=k&model=m&apiFormat=openai-chat");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->dump(), R"({"id":"A","name":"acme","updated":true})");

  const json r = rows();
  ASSERT_EQ(r.size(), 3u) << r.dump();  // A2 and D are gone
  EXPECT_EQ(r[0]["id"], "A");
  EXPECT_EQ(r[0]["app_type"], "claude");
  EXPECT_EQ(r[0]["name"], "acme");
  EXPECT_EQ(r[0]["created_at"], 10);
  EXPECT_EQ(json::parse(r[0]["meta"].get<std::string>()), (json{{"apiFormat", "openai_chat"}, {"keep", 1}}));
  EXPECT_EQ(r[1]["id"], "Z");
  EXPECT_EQ(r[1]["is_current"], 0);
  EXPECT_EQ(r[2]["id"], "A");
  EXPECT_EQ(r[2]["app_type"], "claude-desktop");
  const json desktop_meta = json::parse(r[2]["meta"].get<std::string>());
  EXPECT_EQ(desktop_meta["desktopOnly"], "x");  // carried over from the removed row
  EXPECT_EQ(desktop_meta["claudeDesktopMode"], "proxy");

  const std::string text = read_file(cc_dir() / "settings.json");
  EXPECT_EQ(text.rfind("{", 0), 0u);  // written without the mark
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(json::parse(text),
            (json{{"language", "zh"}, {"currentProviderClaude", "A"}, {"currentProviderClaudeDesktop", "A"}}));
}

TEST_F(ImportScript, WithoutProvidersNothingIsWritten) {
  test::sql(cc_db(), "CREATE TABLE other (x);");
  auto done = import_cc_switch_provider(kMinimal);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("同步 Claude Desktop 配置失败：", 0), 0u);
  EXPECT_NE(done.error().find("providers"), std::string::npos) << done.error();
  EXPECT_FALSE(fs::exists(cc_dir() / "settings.json"));
}

TEST_F(ImportScript, WaitsForAShortLock) {
  make_db();
  test::DatabaseHolder holder(cc_db(), "BEGIN EXCLUSIVE; INSERT INTO proxy_config VALUES ('x', 1, 0);");
  ASSERT_TRUE(holder.held());
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    holder.release("COMMIT");
  });
  auto done = import_cc_switch_provider(kMinimal);
  release.join();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(rows().size(), 2u);
}

// ---- the link command ----

class LinkCommand : public Import {
 protected:
  LinkCommand() {
    exe_ = Standin::place(env_.localappdata() / "Programs/CC Switch/cc-switch.exe");
    make_db();
    node_ = Standin::place(node_path(), {{"rules",
                                          {{{"arg_contains", "CORVANE_CC_DESKTOP_PAYLOAD"},
                                            {"stdout", R"({"updated":true,"id":"A","name":"Acme"})"}}}},
                                         {"default", {{"stdout", R"({"routeEnabled":true})"}}}});
  }
  void running(bool yes) {
    ps_.script({{"rules", {{{"script", "cc-switch-running"}, {"stdout", yes ? "1" : "0"}}}}});
  }
  std::size_t launches() { return test::wait_for_calls(*exe_); }
  std::optional<Standin> exe_;
  std::optional<Standin> node_;
  corvane::testing::HeadlessApp app_;
};

TEST_F(LinkCommand, MalformedLinks) {
  const std::string prefix = "ccswitch://v1/import?";
  const std::string bad = "CC Switch 导入链接格式不正确";
  for (const std::string& link : {std::string("CCSWITCH://v1/import?") + kMinimal, "ccswitch://v2/import?" + kMinimal,
                                  "ccswitch://v1/import" + kMinimal, std::string("ccswitch://v1/impor"),
                                  prefix + std::string(16384 - prefix.size() + 1, 'a')}) {
    EXPECT_EQ(app_.error("open_cc_switch_import", {{"url", link}}), bad) << link.substr(0, 40);
  }
  const std::string missing = app_.error("open_cc_switch_import", json::object());
  EXPECT_NE(missing.find("url"), std::string::npos) << missing;
  EXPECT_TRUE(calls_named(ps_, "cc-switch-running").empty());
  EXPECT_EQ(node_->call_count(), 0u);
}

// CC Switch is started by the link command: a copy another account could have planted or
// changed is not, and nothing is stopped or imported for it.
TEST_F(LinkCommand, PlantedProgramIsNotStarted) {
  CORVANE_SKIP_WITHOUT_OWNERS() << " (the rule is tested on fixed descriptors: WindowsDescriptor.*)";
  ASSERT_TRUE(corvane::testing::give_to_another_account(exe_->path(), true));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app_.error("open_cc_switch_import", {{"url", "ccswitch://v1/import?" + kMinimal}}),
            "CC Switch 安装信息存在，但程序文件未找到，请重新安装 CC Switch。");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("检测跳过 " + exe_->path().string() + "："), std::string::npos);
  EXPECT_EQ(exe_->call_count(), 0u);
  EXPECT_EQ(node_->call_count(), 0u);
  EXPECT_TRUE(calls_named(ps_, "cc-switch-stop").empty());
}

TEST_F(LinkCommand, NotInstalledTouchesNoProcess) {
  fs::remove(exe_->path());
  EXPECT_EQ(app_.error("open_cc_switch_import", {{"url", "ccswitch://v1/import?" + kMinimal}}),
            "未检测到 CC Switch，请先在“安装 > 第三方工具”中安装。");
  EXPECT_TRUE(calls_named(ps_, "cc-switch-running").empty());
  EXPECT_TRUE(calls_named(ps_, "cc-switch-stop").empty());
}

TEST_F(LinkCommand, StopsImportsStartsAndReports) {
  running(true);
  const std::string prefix = "ccswitch://v1/import?";
  // The longest accepted link, with white space around it.
  std::string link = prefix + kMinimal + "&pad=";
  link += std::string(16384 - link.size(), 'p');
  const json got = app_.value("open_cc_switch_import", {{"url", " \n" + link + "\t "}});
  EXPECT_EQ(calls_named(ps_, "cc-switch-stop").size(), 1u);
  EXPECT_EQ(launches(), 1u);
  EXPECT_TRUE(exe_->calls()[0].args().empty());
  ASSERT_EQ(got.size(), 7u) << got.dump();
  EXPECT_EQ(got["ok"], true);
  EXPECT_EQ(got["updated"], true);
  EXPECT_EQ(got["name"], "Acme");
  EXPECT_EQ(got["ccSwitchPort"], 15721);
  EXPECT_EQ(got["route"].size(), 8u);
  EXPECT_EQ(got["route"]["ccSwitchRouteEnabled"], true);
  EXPECT_EQ(got["route"]["ccSwitchRunning"], true);
  EXPECT_EQ(got["ccSwitchPortOpen"], got["route"]["ccSwitchPortOpen"]);
  if (got["ccSwitchPortOpen"] == false) {
    EXPECT_EQ(got["message"], "已导入并切换 CC Switch：Claude Code 与 Claude Desktop 现在都使用“Acme”。检测到 CC Switch 本地路由端口 "
                              "15721 尚未开启，请在 CC Switch 中打开本地路由，否则 Claude Desktop 无法使用。");
  }
  // The import got the link's values.
  const auto imports = node_->calls();
  ASSERT_GE(imports.size(), 1u);
  EXPECT_EQ(json::parse(*imports[0].var("CORVANE_CC_DESKTOP_PAYLOAD"))["name"], "Acme");
}

TEST_F(LinkCommand, OpenPortSentence) {
  running(false);
  int port = 0;
  {
    // A listener on a port of its own, given as the route's port.
    corvane::testing::LocalServer server;
    server.start();
    port = server.port();
    node_->script({{"rules",
                    {{{"arg_contains", "CORVANE_CC_DESKTOP_PAYLOAD"}, {"stdout", R"({"updated":false,"name":""})"}}}},
                   {"default", {{"stdout", json{{"port", port}}.dump()}}}});
    const json got = app_.value("open_cc_switch_import", {{"url", "ccswitch://v1/import?" + kMinimal}});
    EXPECT_EQ(got["message"], "已导入并切换 CC Switch：Claude Code 与 Claude Desktop 现在都使用“”。CC Switch 本地路由端口 " +
                                  std::to_string(port) + " 已开启。");
    EXPECT_EQ(got["ccSwitchPort"], port);
    EXPECT_EQ(got["ccSwitchPortOpen"], true);
    EXPECT_EQ(got["updated"], false);
  }
  // Not running before: started after a successful import, no stop.
  EXPECT_TRUE(calls_named(ps_, "cc-switch-stop").empty());
  EXPECT_EQ(launches(), 1u);
}

TEST_F(LinkCommand, FailedImportRestartsOnlyWhatRan) {
  // The prefix alone passes the link checks and fails in the import.
  running(false);
  EXPECT_EQ(app_.error("open_cc_switch_import", {{"url", "ccswitch://v1/import?"}}), "Claude Desktop 导入信息不完整");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(exe_->call_count(), 0u);

  running(true);
  EXPECT_EQ(app_.error("open_cc_switch_import", {{"url", "ccswitch://v1/import?"}}), "Claude Desktop 导入信息不完整");
  EXPECT_EQ(calls_named(ps_, "cc-switch-stop").size(), 1u);
  EXPECT_EQ(launches(), 1u);
}

}  // namespace
}  // namespace corvane::companions
