#include "models/skills.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "lib/common/path_utf8.h"
#include "lib/common/download.h"
#include "lib/common/files.h"
#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/json_depth.h"
#include "lib/common/json_file.h"
#include "lib/common/path_text_check.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/tree_walk.h"
#include "models/skills_archive.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::models {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kMarkerName = ".corvane-builtin.json";

// One import at a time: two imports would share the skills folder and the work folder.
std::mutex& import_mutex() {
  static std::mutex m;
  return m;
}

bool is_skill_md(const fs::path& name) {
  std::string n = path_utf8(name.filename());
  return n.size() == 8 && ascii_lower(n) == "skill.md";
}

bool examinable(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The root and every entry under it, depth first in listing order, with their own kinds; the
// root itself is followed when it is a link (the user picked it), nothing below it is (a
// junction loop ends). Unreadable entries are skipped.
std::vector<TreeEntry> walk(const fs::path& root) {
  std::error_code ec;
  const auto st = fs::status(root, ec);
  if (ec) return {};
  const bool folder = st.type() == fs::file_type::directory;
  std::vector<TreeEntry> out{{root, folder                                  ? platform::EntryKind::folder
                                    : st.type() == fs::file_type::regular ? platform::EntryKind::file
                                                                          : platform::EntryKind::other}};
  if (!folder) return out;
  for (TreeEntry& entry : list_tree(root, ec)) out.push_back(std::move(entry));
  return out;
}

Status copy_skill(const fs::path& skill, const fs::path& destination) {
  std::error_code ec;
  if (fs::exists(destination, ec) && fs::equivalent(skill, destination, ec)) return {};  // already in place
  // Walk first, then copy: the destination may lie inside the source. The seam's calls take a
  // skill's deep folders (a bundled node_modules) past MAX_PATH on Windows too.
  for (const auto& [p, kind] : walk(skill)) {
    // Links (to files or folders, inside or outside the skill), sockets, pipes and devices are
    // not part of a skill: copying one would copy whatever it points at.
    if (kind != platform::EntryKind::folder && kind != platform::EntryKind::file) continue;
    fs::path rel = p.lexically_relative(skill);
    fs::path dst = rel == "." ? destination : destination / rel;
    if (kind == platform::EntryKind::folder) {
      if (auto made = platform::make_directories(dst)) return fail(io_error_text(made));
      continue;
    }
    if (auto made = platform::make_directories(dst.parent_path())) return fail(io_error_text(made));
    // An older copy goes first: a copy never replaces a file.
    if (auto removed = platform::remove_file(dst); removed && !platform::is_not_found(removed)) {
      return fail(io_error_text(removed));
    }
    if (auto copied = platform::copy_file(p, dst)) return fail(io_error_text(copied));
  }
  return {};
}

Result<fs::path> skills_folder() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  return skills_target(*home);
}

std::string archive_address() {
  const auto& s = settings().models;
  if (!s.skills_archive_url.empty()) return s.skills_archive_url;
  return "https://" + s.object_storage_host + s.skills_archive_path;
}

// A private work folder of this process: made afresh, owned by us, mode 0700.
Result<fs::path> fresh_work_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(io_error_text(ec));
  fs::path work = base / utf8_path("corvane-skills-" + std::to_string(platform::process_id()));
  (void)platform::remove_tree(work);
  if (auto made = platform::make_folder(work, 0700)) return fail(io_error_text(made));
  const platform::FileInfo info = platform::entry_info(work, ec);
  if (ec) return fail(io_error_text(ec));
  if (!info.folder || !info.owned_by_me) return fail(io_error_text(std::make_error_code(std::errc::file_exists)));
  fs::path extracted = work / "extracted";
  fs::create_directories(extracted, ec);
  if (ec) return fail(io_error_text(ec));
  return extracted;
}

}  // namespace

const std::vector<std::string>& builtin_skill_names() {
  static const std::vector<std::string> names = {
      "algorithmic-art", "brand-guidelines", "canvas-design",     "claude-api",    "doc-coauthoring", "docx",
      "frontend-design", "internal-comms",   "mcp-builder",       "pdf",           "pptx",            "skill-creator",
      "slack-gif-creator", "theme-factory",  "webapp-testing",    "web-artifacts-builder", "xlsx"};
  return names;
}

fs::path skills_target(const fs::path& home) { return home / ".claude" / "skills"; }

bool has_skill_md(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  return fs::is_regular_file(folder / utf8_path(name) / "SKILL.md", ec);
}

std::vector<std::string> installed_skill_names(const std::vector<std::string>& expected, const fs::path& target) {
  std::vector<std::string> out;
  for (const auto& n : expected)
    if (has_skill_md(target, n)) out.push_back(n);
  return out;
}

Result<fs::path> fetch_builtin_skills() {
  if (settings().models.skills_archive_sha256.empty()) {
    return fail("下载或校验内置 Skills 失败：" + std::string(kDigestNotConfigured));
  }
  auto extracted = fresh_work_folder();
  if (!extracted) return fail(extracted.error());
  auto client = http_client();
  if (!client) return fail(client.error());
  const auto& s = settings().models;
  auto archive = download_verified(**client, archive_address(), download_cache_path("skills.zip"), s.skills_archive_sha256);
  if (!archive) return fail("下载或校验内置 Skills 失败：" + archive.error());
  UnpackLimits limits{s.skills_max_entries, s.skills_max_unpacked_bytes};
  if (auto st = unpack_skills_archive(archive->path, *extracted, limits); !st) return fail(st.error());
  return *extracted;
}

Result<std::vector<std::string>> collect_skills_from_folder(const fs::path& source, const fs::path& target) {
  if (!examinable(source)) return fail("未找到 Skills 文件夹：" + path_utf8(source));
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail("无法创建 Skills 目录 " + path_utf8(target) + "：" + io_error_text(ec));

  std::vector<fs::path> skills;
  for (const TreeEntry& entry : walk(source)) {
    if (is_skill_md(entry.path)) skills.push_back(entry.path.parent_path());
  }
  std::vector<std::string> names;
  for (const auto& skill : skills) {
    std::string name = path_utf8(skill.filename());
    if (name.empty() || name == "." || name == ".." || !valid_utf8(name)) continue;
    if (auto st = copy_skill(skill, target / skill.filename()); !st) return fail(st.error());
    names.push_back(name);
  }
  sort_unique(names);
  if (names.empty()) return fail("所选内容中没有找到 SKILL.md：" + path_utf8(source));
  return names;
}

Result<json> import_skills_work(const std::optional<std::string>& source_arg) {
  std::lock_guard lock(import_mutex());
  bool builtin = !source_arg || source_arg->empty();
  fs::path source;
  if (builtin) {
    auto fetched = fetch_builtin_skills();
    if (!fetched) return fail(fetched.error());
    source = *fetched;
  } else {
    source = utf8_path(*source_arg);
  }
  if (!is_clean_path_text(path_utf8(source)) || !examinable(source)) return fail("未找到 Skills 文件夹：" + path_utf8(source));
  auto target = skills_folder();
  if (!target) return fail(target.error());
  auto names = collect_skills_from_folder(source, *target);
  if (!names) return fail(names.error());
  if (builtin) {
    json marker{{"skills", *names}, {"version", settings().models.skills_version}};
    if (auto st = write_json_file(*target / utf8_path(kMarkerName), marker); !st) return fail(st.error());
  }
  if (!valid_utf8(path_utf8(source)) || !valid_utf8(path_utf8(*target))) return fail("Skills 路径不是有效的 UTF-8 文本");
  return json{{"downloaded", builtin},
              {"imported", *names},
              {"message", "已导入 " + std::to_string(names->size()) + " 个 Skills"},
              {"ok", true},
              {"source", path_utf8(source)},
              {"target", path_utf8(*target)}};
}

Result<json> read_skills_status() {
  auto target = skills_folder();
  if (!target) return fail(target.error());
  std::vector<std::string> expected;
  std::error_code ec;
  fs::path marker = *target / utf8_path(kMarkerName);
  if (fs::is_regular_file(marker, ec)) {
    auto read = read_file(marker);
    const std::string text = read && *read ? **read : std::string();
    json value = parse_json_guarded(text);
    if (value.is_object() && value.contains("skills") && value["skills"].is_array())
      for (const auto& e : value["skills"])
        if (e.is_string()) expected.push_back(e.get<std::string>());
  }
  if (expected.empty()) expected = builtin_skill_names();
  auto names = installed_skill_names(expected, *target);
  if (!valid_utf8(path_utf8(*target))) return fail("Skills 路径不是有效的 UTF-8 文本");
  return json{{"count", names.size()},
              {"expectedCount", expected.size()},
              {"installed", !expected.empty() && expected.size() == names.size()},
              {"names", names},
              {"ok", true},
              {"target", path_utf8(*target)}};
}

}  // namespace corvane::models
