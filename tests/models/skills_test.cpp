#include "models/skills.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/settings.h"
#include "lib/common/zip_reader.h"
#include "platform/os.h"
#include "platform/process.h"
#include "lib/common/path_utf8.h"
#include "models/skills_archive.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/shown_path.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"

namespace corvane::models {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempEnv;
using testing::write_file;

// Entry kinds of the fixtures, as Unix modes.
constexpr std::uint32_t kFile = 0100644;
constexpr std::uint32_t kFolder = 040755;
constexpr std::uint32_t kLink = 0120777;

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint32_t mode = kFile;
  std::string link;  // symlink target
};

void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  std::vector<testing::ZipFixtureEntry> out;
  for (const auto& e : entries) out.push_back({e.name, e.mode == kLink ? e.link : e.content, e.mode});
  testing::write_zip(path, out);
}

// The names as the archive holds them (to be sure the fixture really carries the hostile ones).
std::vector<std::string> zip_names(const fs::path& path) {
  std::vector<std::string> names;
  auto reader = ZipReader::open_file(path);
  if (!reader.ok()) return names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  return names;
}

TEST(SkillsArchive, EntryPathRules) {
  struct Case {
    std::string raw;
    std::optional<std::string> relative;
    bool folder = false;
  };
  const Case cases[] = {
      {"pdf/SKILL.md", "pdf/SKILL.md"},
      {"docx\\sub\\a.txt", "docx/sub/a.txt"},
      {"./a//b/", "a/b", true},
      {"a\\", "a", true},
      {"../evil", std::nullopt},
      {"a/../../evil", std::nullopt},
      {"a\\..\\evil", std::nullopt},
      {"/abs", std::nullopt},
      {"\\abs", std::nullopt},
      {"C:/x", std::nullopt},
      {"c:x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto p = safe_entry_path(c.raw);
    ASSERT_EQ(p.has_value(), c.relative.has_value());
    if (p) {
      EXPECT_EQ(p->relative, *c.relative);
      EXPECT_EQ(p->folder, c.folder);
    }
  }
}

class BuiltinSkills : public ::testing::Test {
 protected:

  // Serves the archive on a local server and points the settings at it.
  void serve(const std::vector<ZipEntry>& entries) {
    fs::path zip = env_.root() / "fixture.zip";
    write_zip(zip, entries);
    server_.get("/env/skills.zip", 200, read_file(zip), "application/zip");
    // The shared client keeps connections open; close each one after its answer.
    server_.server().set_keep_alive_max_count(1);
    server_.start();
    settings().models.skills_archive_url = server_.url("/env/skills.zip");
    settings().models.skills_archive_sha256 = *sha256_file(zip);
    // The reader may already turn a `\` into `/`; every other byte of each name is as written.
    auto slashes = [](std::string n) {
      std::replace(n.begin(), n.end(), '\\', '/');
      return n;
    };
    auto names = zip_names(zip);
    EXPECT_EQ(names.size(), entries.size());
    for (std::size_t i = 0; i < std::min(names.size(), entries.size()); ++i)
      EXPECT_EQ(slashes(names[i]), slashes(entries[i].name));
  }

  testing::SettingsGuard guard_;
  TempEnv env_;
  testing::LocalServer server_;
};

TEST_F(BuiltinSkills, InstallsOnlySafeEntriesAndTheMarker) {
  serve({{"pdf/", "", kFolder},
         {"pdf/SKILL.md", "# pdf"},
         {"pdf/scripts/run.py", "print(1)"},
         {"docx\\SKILL.md", "# docx"},
         {"../escape.txt", "x"},
         {"pdf/../../escape2.txt", "x"},
         {"/abs.txt", "x"},
         {"C:/drive.txt", "x"},
         {"pdf/link", "", kLink, "/etc/passwd"}});
  testing::HeadlessApp app;
  json r = app.value("import_skills", {{"sourcePath", nullptr}});
  fs::path target = env_.home() / ".claude/skills";
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["downloaded"], true);
  EXPECT_EQ(r["imported"], json::array({"docx", "pdf"}));
  EXPECT_EQ(r["message"], "已导入 2 个 Skills");
  EXPECT_EQ(r["target"], testing::shown_path(target));
  fs::path extracted = r["source"].get<std::string>();
  EXPECT_EQ(extracted.filename(), "extracted");
  EXPECT_EQ(read_file(target / "pdf/scripts/run.py"), "print(1)");
  EXPECT_EQ(read_file(target / "docx/SKILL.md"), "# docx");
  EXPECT_FALSE(fs::exists(target / "pdf/link"));
  EXPECT_FALSE(fs::exists(extracted / "pdf/link"));
  for (const fs::path& p : {extracted.parent_path() / "escape.txt", extracted.parent_path().parent_path() / "escape2.txt",
                            fs::path("/abs.txt"), extracted / "abs.txt", extracted / "C:/drive.txt"})
    EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(json::parse(read_file(target / ".corvane-builtin.json")),
            (json{{"skills", {"docx", "pdf"}}, {"version", "0.1.4"}}));

  json status = app.value("skills_status");
  EXPECT_EQ(status, (json{{"count", 2}, {"expectedCount", 2}, {"installed", true}, {"names", {"docx", "pdf"}}, {"ok", true},
                          {"target", testing::shown_path(target)}}));
  // The empty text means the built-in set too; the cached archive is reused.
  EXPECT_EQ(app.value("import_skills", {{"sourcePath", ""}})["downloaded"], true);
  EXPECT_EQ(server_.request_count(), 1);
}

TEST_F(BuiltinSkills, LimitsAndDigest) {
  serve({{"a/SKILL.md", std::string(1000, 'a')}, {"b/SKILL.md", "b"}, {"c/SKILL.md", "c"}});
  settings().models.skills_max_entries = 2;
  EXPECT_EQ(import_skills_work(std::nullopt).error(), "内置 Skills 压缩包内容异常");
  settings().models.skills_max_entries = 10;
  settings().models.skills_max_unpacked_bytes = 500;
  EXPECT_EQ(import_skills_work(std::nullopt).error(), "内置 Skills 压缩包内容异常");
  EXPECT_FALSE(fs::exists(env_.home() / ".claude/skills/.corvane-builtin.json"));
  settings().models.skills_max_unpacked_bytes = 1 << 20;
  ASSERT_TRUE(import_skills_work(std::nullopt).ok());

  fs::remove(download_cache_path("skills.zip"));
  settings().models.skills_archive_sha256 = std::string(64, '1');
  auto bad = import_skills_work(std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("下载或校验内置 Skills 失败：")) << bad.error();
}

// A build given no digest for the archive refuses it before any request, cached copy or not.
TEST_F(BuiltinSkills, UnsetDigestFailsBeforeAnyRequest) {
  serve({{"a/SKILL.md", "a"}});
  const std::string digest = settings().models.skills_archive_sha256;
  settings().models.skills_archive_sha256.clear();
  const std::string text = "下载或校验内置 Skills 失败：未配置安装包的 SHA-256 校验值";
  EXPECT_EQ(import_skills_work(std::nullopt).error(), text);
  testing::HeadlessApp app;
  EXPECT_EQ(app.error("import_skills", {{"sourcePath", nullptr}}), text);
  EXPECT_EQ(server_.request_count(), 0);
  EXPECT_FALSE(fs::exists(download_cache_path("skills.zip")));
  EXPECT_FALSE(fs::exists(env_.home() / ".claude/skills"));

  // With the digest the same archive installs.
  settings().models.skills_archive_sha256 = digest;
  ASSERT_TRUE(import_skills_work(std::nullopt).ok());
  EXPECT_EQ(server_.request_count(), 1);
}

// No answer came from the archive's host when the proxy refused the tunnel: the client's text,
// with the proxy's status, follows the prefix; no "下载失败：HTTP <status>" sentence.
TEST_F(BuiltinSkills, RefusedProxyTunnelIsNotAnHttpAnswer) {
  settings().models.skills_archive_url = "https://skills.corvane.test/env/skills.zip";
  settings().models.skills_archive_sha256 = std::string(64, 'a');
  for (const int status : {403, 407, 502}) {
    testing::LocalProxy proxy;
    proxy.refuse_tunnels(status);
    env_.proxy_https_through(proxy.url());
    const auto r = import_skills_work(std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "下载或校验内置 Skills 失败：代理拒绝连接：" + http_status_text(status) + "（skills.corvane.test）");
    EXPECT_EQ(r.error().find("HTTP 0"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("下载失败："), std::string::npos) << r.error();
  }
}

TEST(SkillsFolder, ImportsNestedSkillsAndCaseVariants) {
  TempEnv env;
  fs::path src = env.root() / "picked";
  write_file(src / "one/SKILL.md", "1");
  write_file(src / "one/ref/notes.txt", "n");
  write_file(src / "group/two/skill.md", "2");
  write_file(src / "group/two/inner/Skill.MD", "3");
  write_file(src / "not-a-skill/SKILL.md.bak", "x");
  write_file(src / "too-long/SKILLS.md", "x");
  fs::path target = env.home() / ".claude/skills";
  write_file(target / "one/keep.txt", "mine");
  testing::HeadlessApp app;
  json r = app.value("import_skills", {{"sourcePath", src.string()}});
  EXPECT_EQ(r["imported"], json::array({"inner", "one", "two"}));
  EXPECT_EQ(r["downloaded"], false);
  EXPECT_EQ(r["source"], src.string());
  EXPECT_EQ(read_file(target / "one/ref/notes.txt"), "n");
  EXPECT_EQ(read_file(target / "one/keep.txt"), "mine");
  EXPECT_EQ(read_file(target / "two/inner/Skill.MD"), "3");
  EXPECT_EQ(read_file(target / "inner/Skill.MD"), "3");
  EXPECT_FALSE(fs::exists(target / ".corvane-builtin.json"));

  // A folder that is itself a skill is imported under its own name.
  EXPECT_EQ(app.value("import_skills", {{"sourcePath", (src / "one").string()}})["imported"], json::array({"one"}));
}

// A skill named in Chinese, picked from a folder named in Chinese, keeps its name on disk (a
// name joined onto a path as narrow text goes through Windows' ANSI code page byte by byte).
TEST(SkillsFolder, ChineseNamesKeepTheirNamesOnDisk) {
  TempEnv env;
  const fs::path src = env.root() / utf8_path("我的技能");
  write_file(src / utf8_path("演示技能") / "SKILL.md", "演示");
  write_file(src / utf8_path("演示技能") / utf8_path("参考.txt"), "参考");
  const fs::path target = env.home() / ".claude" / "skills";
  testing::HeadlessApp app;
  json r = app.value("import_skills", {{"sourcePath", path_utf8(src)}});
  EXPECT_EQ(r["imported"], json::array({"演示技能"}));
  EXPECT_EQ(r["target"], testing::shown_path(target));
  EXPECT_EQ(read_file(target / utf8_path("演示技能") / "SKILL.md"), "演示");
  EXPECT_EQ(read_file(target / utf8_path("演示技能") / utf8_path("参考.txt")), "参考");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(target)) names.push_back(path_utf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"演示技能"});
}

// Links inside a picked skill (to a file outside it, to a folder outside it, dangling) and
// other entries that are not regular files are left out; the skill's own files are copied.
TEST(SkillsFolder, LinksAndSpecialEntriesAreNotCopied) {
  if (platform::is_windows()) GTEST_SKIP() << "Wine makes no symbolic links and no named pipes in folders";
  TempEnv env;
  fs::path src = env.root() / "picked";
  fs::path outside = env.root() / "secret";
  write_file(outside / "id_rsa", "private key");
  write_file(src / "one/SKILL.md", "1");
  write_file(src / "one/real.txt", "r");
  fs::create_symlink(outside / "id_rsa", src / "one/key.txt");
  fs::create_symlink(outside, src / "one/folder-link");
  fs::create_symlink(env.root() / "missing", src / "one/dangling");
  platform::SpawnSpec mkfifo{"mkfifo", {(src / "one/pipe").string()}};
  platform::ChildProcess child;
  ASSERT_FALSE(platform::spawn(mkfifo, child));
  std::uint32_t code = 1;
  ASSERT_FALSE(platform::wait(child, code));
  ASSERT_EQ(code, 0u);
  fs::path target = env.home() / ".claude/skills";
  json r = testing::HeadlessApp().value("import_skills", {{"sourcePath", src.string()}});
  EXPECT_EQ(r["imported"], json::array({"one"}));
  EXPECT_EQ(read_file(target / "one/real.txt"), "r");
  for (const char* name : {"key.txt", "folder-link", "dangling", "pipe"}) {
    std::error_code ec;
    EXPECT_EQ(fs::symlink_status(target / "one" / name, ec).type(), fs::file_type::not_found) << name;
  }
  EXPECT_FALSE(fs::exists(target / "one/folder-link/id_rsa"));
}

TEST(SkillsFolder, Failures) {
  TempEnv env;
  testing::HeadlessApp app;
  fs::path missing = env.root() / "nope";
  EXPECT_EQ(app.error("import_skills", {{"sourcePath", missing.string()}}), "未找到 Skills 文件夹：" + missing.string());
  fs::path empty = env.root() / "empty";
  write_file(empty / "readme.txt", "x");
  EXPECT_EQ(app.error("import_skills", {{"sourcePath", empty.string()}}), "所选内容中没有找到 SKILL.md：" + empty.string());
  EXPECT_TRUE(fs::is_directory(env.home() / ".claude/skills"));
  // A file where the skills folder goes.
  fs::remove_all(env.home() / ".claude");
  write_file(env.home() / ".claude", "file");
  write_file(empty / "s/SKILL.md", "x");
  EXPECT_TRUE(app.error("import_skills", {{"sourcePath", empty.string()}})
                  .starts_with("无法创建 Skills 目录 " + testing::shown_path(env.home() / ".claude/skills") + "："));
}

TEST(SkillsStatus, ExpectedNames) {
  TempEnv env;
  fs::path target = env.home() / ".claude/skills";
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::vector<std::string> present;
    int count, expected;
    bool installed;
  };
  std::vector<std::string> all = builtin_skill_names();
  const Case cases[] = {
      {"no marker, all present", std::nullopt, all, 17, 17, true},
      {"empty list falls back", R"({"skills": []})", {"pdf"}, 1, 17, false},
      {"no text falls back", R"({"skills": [1, null]})", {}, 0, 17, false},
      {"broken marker falls back", "{", {}, 0, 17, false},
      {"two named, one present", R"({"skills": ["x", "y"]})", {"y"}, 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target);
    fs::create_directories(target);
    if (c.marker) write_file(target / ".corvane-builtin.json", *c.marker);
    for (const auto& n : c.present) write_file(target / n / "SKILL.md", "x");
    fs::create_directories(target / "x/SKILL.md");  // a folder of that name does not count
    auto s = read_skills_status();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ((*s)["count"], c.count);
    EXPECT_EQ((*s)["expectedCount"], c.expected);
    EXPECT_EQ((*s)["installed"], c.installed);
    EXPECT_EQ((*s)["names"].size(), c.present.size());
  }
  env.set("USERPROFILE", "relative");
  EXPECT_FALSE(read_skills_status().ok());
}

}  // namespace
}  // namespace corvane::models
