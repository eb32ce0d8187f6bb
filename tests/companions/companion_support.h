#pragma once
// Test helpers of the companion tools: a temporary machine with a stand-in PowerShell, CC
// Switch's data folder and fixture databases (made and read with the tests' Node.js 22 and
// its node:sqlite, the SQLite CC Switch's scripts use), the project's Node.js 22 placed as a
// node.exe, and decoding the scripts the stand-ins were given.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/process.h"
#include "support/file_mode.h"
#include "support/standin.h"
#include "support/shown_path.h"
#include "support/temp_env.h"
#include "support/test_node.h"

namespace corvane::companions::test {

using corvane::testing::Standin;
using corvane::testing::StandinCall;
using corvane::testing::TempEnv;

using corvane::testing::shown_path;

// Runs of a stand-in whose script carried this tag.
inline std::vector<StandinCall> calls_named(const Standin& s, const std::string& tag) {
  std::vector<StandinCall> out;
  for (auto& c : s.calls()) {
    if (c.script_name == tag) out.push_back(c);
  }
  return out;
}

// The runs of a stand-in that was started and not waited for, once it has recorded at least
// `count` (at most two minutes: a start under Wine on a busy machine may take seconds).
inline std::size_t wait_for_calls(const Standin& s, std::size_t count = 1) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (s.call_count() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s.call_count();
}

// The UTF-8 text of a -EncodedCommand argument (Base64 of UTF-16LE, BMP only).
inline std::string decode_encoded_command(const std::string& base64) {
  std::string bytes;
  if (!base64_decode(base64, bytes)) return "";
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned cp = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The inner script of run_elevated's outer script (the program and its quoted arguments).
inline std::string elevated_inner(const std::string& outer) {
  const std::string marker = "'-EncodedCommand','";
  const auto at = outer.find(marker);
  if (at == std::string::npos) return "";
  const auto start = at + marker.size();
  return decode_encoded_command(outer.substr(start, outer.find('\'', start) - start));
}

// The elevated runs of a stand-in PowerShell whose started script is tagged `tag`.
inline std::vector<StandinCall> elevated_calls(const Standin& s, const std::string& tag) {
  std::vector<StandinCall> out;
  for (auto& c : calls_named(s, "corvane-elevate")) {
    if (script_tag(elevated_inner(c.script)) == tag) out.push_back(c);
  }
  return out;
}

// The tests' Node.js 22 as the program file `path` (the file test refuses a symbolic link).
inline void place_node_wrapper(const std::filesystem::path& path) {
  ASSERT_TRUE(corvane::testing::place_test_node(path)) << corvane::testing::test_node_missing();
}

// Runs one node:sqlite script on the database file (CORVANE_SQL_DB) with CORVANE_SQL_TEXT.
inline RunResult run_sql_script(const std::filesystem::path& db, const std::string& text, const char* script) {
  const auto node = corvane::testing::test_node();
  if (!node) return RunError{RunErrorKind::Io, corvane::testing::test_node_missing()};
  RunOptions options;
  options.env = {{"CORVANE_SQL_DB", path_utf8(db)}, {"CORVANE_SQL_TEXT", text}};
  return run_command_with_timeout(*node, {"--no-warnings", "-e", script}, std::chrono::seconds(120), options);
}

// Runs SQL on a database file (created when missing); fails the test on an error.
inline void sql(const std::filesystem::path& db, const std::string& statements) {
  std::filesystem::create_directories(db.parent_path());
  const auto run = run_sql_script(db, statements,
                                  "const {DatabaseSync} = require('node:sqlite');"
                                  "const d = new DatabaseSync(process.env.CORVANE_SQL_DB);"
                                  "d.exec(process.env.CORVANE_SQL_TEXT); d.close();");
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 0u) << run->err;
}

// Rows of a query as JSON objects (columns by name; integers, texts and nulls).
inline nlohmann::json query(const std::filesystem::path& db, const std::string& select) {
  const auto run = run_sql_script(db, select,
                                  "const {DatabaseSync} = require('node:sqlite');"
                                  "const d = new DatabaseSync(process.env.CORVANE_SQL_DB);"
                                  "process.stdout.write(JSON.stringify(d.prepare(process.env.CORVANE_SQL_TEXT).all()));");
  if (!run || run->exit_code != 0) {
    ADD_FAILURE() << (run ? run->err : run.error());
    return nlohmann::json::array();
  }
  return nlohmann::json::parse(run->out);
}

// Another program holding the database in an open transaction (begun with `statements`,
// "BEGIN EXCLUSIVE; …") until `release` commits it or rolls it back.
class DatabaseHolder {
 public:
  DatabaseHolder(const std::filesystem::path& db, const std::string& statements) {
    const auto node = corvane::testing::test_node();
    if (!node) return;
    platform::SpawnSpec spec;
    spec.program = path_utf8(*node);
    spec.args = {"--no-warnings", "-e",
                 "const {DatabaseSync} = require('node:sqlite');"
                 "const d = new DatabaseSync(process.env.CORVANE_SQL_DB);"
                 "d.exec(process.env.CORVANE_SQL_TEXT); process.stdout.write('held\\n');"
                 "let end = ''; process.stdin.on('data', (b) => { end += b; });"
                 "process.stdin.on('end', () => { d.exec(end.trim() || 'ROLLBACK'); d.close(); });"};
    spec.env = {{"CORVANE_SQL_DB", path_utf8(db)}, {"CORVANE_SQL_TEXT", statements}};
    spec.stdin_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Null;
    if (platform::spawn(spec, child_)) return;
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out.find("held") == std::string::npos && std::chrono::steady_clock::now() < until) {
      platform::wait_pipes(child_, std::chrono::milliseconds(100));
      if (!platform::read_available(child_, platform::ChildStream::Out, out, 4096)) break;
    }
    held_ = out.find("held") != std::string::npos;
  }
  ~DatabaseHolder() { release("ROLLBACK"); }
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;

  bool held() const { return held_; }
  // Ends the transaction with `statement` (COMMIT or ROLLBACK) and waits for the holder to end.
  void release(const std::string& statement) {
    if (!child_.started() || done_) return;
    done_ = true;
    std::string_view rest = statement;
    while (!rest.empty()) {
      const auto wrote = platform::write_available(child_, rest);
      if (!wrote) break;
      rest.remove_prefix(*wrote);
      if (!rest.empty()) platform::wait_pipes(child_, std::chrono::milliseconds(50));
    }
    platform::close_pipe(child_, platform::ChildStream::In);
    platform::close_pipes(child_);
    std::uint32_t code = 0;
    (void)platform::wait(child_, code);
  }

 private:
  platform::ChildProcess child_;
  bool held_ = false;
  bool done_ = false;
};

// CC Switch's tables with the columns the program reads and writes.
inline const char* kSchema =
    "CREATE TABLE providers (id TEXT NOT NULL, app_type TEXT NOT NULL, name TEXT NOT NULL,"
    " settings_config TEXT NOT NULL DEFAULT '{}', website_url TEXT, created_at INTEGER, meta TEXT,"
    " is_current INTEGER NOT NULL DEFAULT 0, in_failover_queue INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (id, app_type));"
    "CREATE TABLE proxy_config (app_type TEXT PRIMARY KEY, listen_port INTEGER, enabled INTEGER);";

// A temporary machine: stand-in PowerShell (answering nothing by default), no install root,
// LOCALAPPDATA etc. in the temporary home, short pauses.
class CompanionTest : public ::testing::Test {
 protected:
  CompanionTest() : ps_(corvane::testing::place_powershell(env_)) {
    saved_ = settings().companions;
    auto& s = settings().companions;
    s.stop_pause = std::chrono::milliseconds(1);
    s.launch_pause = std::chrono::milliseconds(1);
    s.redetect_pause = std::chrono::milliseconds(1);
    // Limits no test here is about: a start under Wine on a busy machine may take seconds, and
    // a slow start must not pass for a hung program. Tests of a limit set their own.
    for (auto* limit : {&s.uninstall_query_limit, &s.running_test_limit, &s.stop_limit, &s.product_code_limit,
                        &s.state_script_limit, &s.import_script_limit, &s.network_check_limit}) {
      *limit = std::max(*limit, std::chrono::milliseconds(std::chrono::minutes(2)));
    }
    env_.set("ProgramFiles", (env_.root() / "ProgramFiles").string());
    env_.set("ProgramFiles(x86)", (env_.root() / "ProgramFilesX86").string());
  }
  ~CompanionTest() override { settings().companions = saved_; }

  std::filesystem::path cc_dir() const { return env_.home() / ".cc-switch"; }
  std::filesystem::path cc_db() const { return cc_dir() / "cc-switch.db"; }
  void make_db(const std::string& extra = "") { sql(cc_db(), std::string(kSchema) + extra); }

  // Stores an install root (install-root.txt in the roaming product folder).
  std::filesystem::path set_install_root(const std::string& name = "tools") {
    const auto root = env_.root() / name;
    corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", root.string());
    return root;
  }

  TempEnv env_;
  Standin ps_;
  CompanionSettings saved_;
};

}  // namespace corvane::companions::test
