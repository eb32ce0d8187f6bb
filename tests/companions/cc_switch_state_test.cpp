// CC Switch's state: the reader around a stand-in node.exe, and the real state script on
// Node.js 22 against fixture databases.
#include "companion_support.h"
#include "companions/cc_switch_state.h"
#include "companions/companion_scripts.h"
#include "platform/socket.h"
#include "support/local_server.h"

namespace corvane::companions {
namespace {
namespace fs = std::filesystem;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using corvane::testing::write_file;
using nlohmann::json;

// A listener on 127.0.0.1 (any free port) for the port probe.
class Listener {
 public:
  Listener() {
    std::uint16_t port = 0;
    if (!platform::listen_loopback(0, 8, socket_) && !platform::local_port(socket_, port)) port_ = port;
  }
  ~Listener() { platform::close_socket(socket_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }

 private:
  platform::Socket socket_;
  int port_ = 0;
};

// A claimed port nobody binds (one a listener just released may be taken by anyone's next one).
int closed_port() { return corvane::testing::free_port(); }

TEST(Mismatch, Table) {
  struct Case {
    std::string claude, desktop;
    bool mismatch;
  };
  for (const auto& c : std::vector<Case>{{"Acme", "acme", false},
                                         {"Acme", "Claude Desktop Official", true},
                                         {"Acme", "CLAUDE desktop official", true},
                                         {"Claude Desktop Official", "claude desktop official", true},
                                         {"", "Anything", false},
                                         {"", "", false},
                                         {"Acme", "", true},
                                         {"Straße", "STRASSE", true},
                                         {"Ä", "ä", true},
                                         {"Acme", "Acme2", true}}) {
    EXPECT_EQ(provider_mismatch(c.claude, c.desktop), c.mismatch) << c.claude << " / " << c.desktop;
  }
}

TEST(StateOutput, EachFieldOnItsOwn) {
  struct Case {
    std::string output;
    int port;
    bool route;
    std::string claude;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"port":8080,"routeEnabled":true,"claudeProvider":"A","desktopProvider":"B"})", 8080, true, "A"},
           {R"({"port":70000,"routeEnabled":true,"claudeProvider":"A"})", 15721, true, "A"},
           {R"({"port":-1,"routeEnabled":"yes","claudeProvider":5})", 15721, false, ""},
           {R"({"port":80.5,"routeEnabled":1})", 15721, false, ""},
           {R"({"port":null})", 15721, false, ""},
           {R"({"port":0})", 0, false, ""},
           {"not json", 15721, false, ""},
           {"[1]", 15721, false, ""}}) {
    CcSwitchState s;
    apply_state_output(c.output, s);
    EXPECT_EQ(s.port, c.port) << c.output;
    EXPECT_EQ(s.route_enabled, c.route) << c.output;
    EXPECT_EQ(s.claude_provider, c.claude) << c.output;
  }
}

class State : public test::CompanionTest {
 protected:
  State() { root_ = set_install_root(); }
  fs::path node_path() const { return root_ / "NodeJS/node.exe"; }
  fs::path root_;
};

TEST_F(State, NoDatabaseMeansNoChildAndTheDefaultPortIsProbed) {
  Listener listener;
  settings().companions.default_route_port = listener.port();
  auto node = Standin::place(node_path());
  fs::create_directories(cc_dir());
  const json got = to_json(read_cc_switch_state());
  EXPECT_EQ(node.call_count(), 0u);
  EXPECT_EQ(got, (json{{"ccSwitchClaudeProvider", ""},
                       {"ccSwitchDesktopProvider", ""},
                       {"ccSwitchInstalled", false},
                       {"ccSwitchPort", listener.port()},
                       {"ccSwitchPortOpen", true},
                       {"ccSwitchProviderMismatch", false},
                       {"ccSwitchRouteEnabled", false},
                       {"ccSwitchRunning", false}}));
  EXPECT_EQ(got.dump().find("ccSwitchClaudeProvider"), 2u);  // keys sorted
}

TEST_F(State, StandInNodeAnswers) {
  make_db();
  Listener listener;
  auto node = Standin::place(node_path(), {{"default", {{"stdout", json{{"port", listener.port()},
                                                                          {"routeEnabled", true},
                                                                          {"claudeProvider", "Acme"},
                                                                          {"desktopProvider", "Claude Desktop Official"}}
                                                                          .dump()}}}});
  ps_.script({{"rules", {{{"script", "cc-switch-running"}, {"stdout", "1"}}}}});
  const CcSwitchState s = read_cc_switch_state();
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.port, listener.port());
  EXPECT_TRUE(s.port_open);
  EXPECT_TRUE(s.route_enabled);
  EXPECT_TRUE(s.provider_mismatch);

  const auto runs = node.calls();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args(), (std::vector<std::string>{"--no-warnings", "-e", std::string(cc_switch_state_js())}));
  EXPECT_EQ(runs[0].var("CORVANE_CC_DB"), cc_db().string());
  EXPECT_EQ(runs[0].var("CORVANE_CC_SETTINGS"), (cc_dir() / "settings.json").string());

  // A port out of range spoils only the port; a failure or a hang keeps every default.
  settings().companions.default_route_port = closed_port();
  node.answer({{"stdout", R"({"port":70000,"routeEnabled":true,"claudeProvider":"Acme","desktopProvider":"acme"})"}});
  const CcSwitchState spoiled = read_cc_switch_state();
  EXPECT_EQ(spoiled.port, settings().companions.default_route_port);
  EXPECT_FALSE(spoiled.port_open);
  EXPECT_TRUE(spoiled.route_enabled);
  EXPECT_EQ(spoiled.claude_provider, "Acme");
  EXPECT_FALSE(spoiled.provider_mismatch);

  settings().companions.state_script_limit = std::chrono::milliseconds(500);
  for (const json& answer : {json{{"exit", 1}, {"stdout", R"({"routeEnabled":true})"}},
                             json{{"sleep_ms", 5000}, {"stdout", R"({"routeEnabled":true})"}}}) {
    node.answer(answer);
    const CcSwitchState s2 = read_cc_switch_state();
    EXPECT_FALSE(s2.route_enabled) << answer.dump();
    EXPECT_EQ(s2.claude_provider, "");
  }
}

// ---- the real script on Node.js 22 ----

class StateScript : public State {
 protected:
  void SetUp() override {
    test::place_node_wrapper(node_path());
  }
  CcSwitchState read() { return read_cc_switch_state(); }
};

TEST_F(StateScript, CurrentProvidersAndRoute) {
  make_db(
      "INSERT INTO proxy_config VALUES ('claude', 23456, 1), ('codex', 1, 0);"
      "INSERT INTO providers (id, app_type, name, is_current) VALUES"
      " ('a', 'claude', 'Alpha', 1), ('b', 'claude', 'Beta', 0),"
      " ('d', 'claude-desktop', 'Delta', 1), ('e', 'claude-desktop', 'Echo', 0);");
  CcSwitchState s = read();
  EXPECT_EQ(s.port, 23456);
  EXPECT_TRUE(s.route_enabled);
  EXPECT_EQ(s.claude_provider, "Alpha");
  EXPECT_EQ(s.desktop_provider, "Delta");
  EXPECT_TRUE(s.provider_mismatch);

  // The settings file's ids win over is_current (after a byte-order mark); an unknown id gives "".
  write_file(cc_dir() / "settings.json",
             "\xEF\xBB\xBF{\"currentProviderClaude\":\"b\",\"currentProviderClaudeDesktop\":\"gone\"}");
  s = read();
  EXPECT_EQ(s.claude_provider, "Beta");
  EXPECT_EQ(s.desktop_provider, "");
  write_file(cc_dir() / "settings.json", "{broken");
  EXPECT_EQ(read().claude_provider, "Alpha");
}

TEST_F(StateScript, PortsThatAreNotPortsAndMissingRows) {
  make_db("INSERT INTO providers (id, app_type, name, is_current) VALUES ('a', 'claude', 'Alpha', 1);");
  // No 'claude' route row: the script's 15721 and no route; the names are still read.
  CcSwitchState s = read();
  EXPECT_EQ(s.port, 15721);
  EXPECT_FALSE(s.route_enabled);
  EXPECT_EQ(s.claude_provider, "Alpha");
  for (const char* value : {"0", "NULL", "'abc'", "''"}) {
    test::sql(cc_db(), std::string("DELETE FROM proxy_config; INSERT INTO proxy_config VALUES ('claude', ") + value +
                           ", 1);");
    s = read();
    EXPECT_EQ(s.port, 15721) << value;
    EXPECT_TRUE(s.route_enabled) << value;
  }
}

TEST_F(StateScript, ALockedDatabaseGivesTheDefaults) {
  make_db(
      "INSERT INTO proxy_config VALUES ('claude', 23456, 1);"
      "INSERT INTO providers (id, app_type, name, is_current) VALUES ('a', 'claude', 'Alpha', 1);");
  test::DatabaseHolder holder(cc_db(), "BEGIN EXCLUSIVE; UPDATE providers SET name='x';");
  ASSERT_TRUE(holder.held());
  const CcSwitchState s = read();
  holder.release("ROLLBACK");
  EXPECT_EQ(s.port, 15721);
  EXPECT_FALSE(s.route_enabled);
  EXPECT_EQ(s.claude_provider, "");
}

}  // namespace
}  // namespace corvane::companions
