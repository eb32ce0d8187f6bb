#include "lib/install_root.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/path_text_check.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "lib/tool_root_contents.h"
#include "platform/folder_names.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/tool_folder.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The levels of `folder` that do not exist yet, outermost first.
std::vector<fs::path> missing_levels(fs::path folder) {
  if (folder.filename().empty()) folder = folder.parent_path();
  std::vector<fs::path> missing;
  std::error_code ec;
  while (!folder.empty() && platform::entry_kind(folder, ec) == platform::EntryKind::missing && !ec) {
    missing.push_back(folder);
    const fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = parent;
  }
  std::reverse(missing.begin(), missing.end());
  return missing;
}

// Removes the folders this call made, innermost first, while they are empty.
void remove_made(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    std::error_code ec;
    if (!fs::remove(*it, ec)) return;
  }
}

// The first entry of the existing folder that the program does not put in an install root,
// none when it holds only its own; an error when the folder cannot be listed.
Result<std::optional<std::string>> stranger_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(path_utf8(it->path().filename()));
  }
  if (ec) return fail(io_error_text(ec));
  return stranger_in_tool_root(std::move(names));
}

}  // namespace

std::string root_not_ours_text(const std::string& stranger) {
  return "所选目录中已有其他文件（" + stranger + "），请选择空目录或新目录";
}

std::optional<fs::path> install_root_file() {
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return std::nullopt;
  return *roaming / "Corvane" / "install-root.txt";
}

namespace {

Status judge_tool_folder(const fs::path& root, bool ours) {
  const auto profile = platform::known_folder(platform::KnownFolder::Profile);
  const auto risk = ours ? platform::secure_tool_folder(root, profile) : platform::planted_program_risk(root, profile);
  if (!risk) return {};
  std::fprintf(stderr, "安装目录不安全 %s：%s\n", path_utf8(root).c_str(), risk->c_str());
  return fail(ours ? kRootOpenToOthersText : kForeignRootOpenToOthersText);
}

}  // namespace

Status check_tool_root(const fs::path& root) {
  const auto stranger = stranger_in(root);
  return judge_tool_folder(root, stranger && !*stranger);
}

Status check_own_tool_folder(const fs::path& folder) { return judge_tool_folder(folder, true); }

std::optional<fs::path> load_install_root() {
  auto file = install_root_file();
  if (!file) return std::nullopt;
  auto read = read_file(*file);
  if (!read || !*read) return std::nullopt;
  const std::string& content = **read;
  if (!valid_utf8(content)) return std::nullopt;
  std::string trimmed = trim(content);
  if (trimmed.empty() || !is_clean_folder_text(trimmed)) return std::nullopt;
  return utf8_path(trimmed);
}

fs::path state_install_root(AppState& state) {
  std::lock_guard lock(state.mutex);
  if (state.install_root) return *state.install_root;
  if (auto loaded = load_install_root()) {
    state.install_root = *loaded;
    return *loaded;
  }
  return fs::path();
}

std::optional<std::string> get_install_root(AppState& state) {
  std::optional<fs::path> held;
  {
    std::lock_guard lock(state.mutex);
    held = state.install_root;
  }
  if (held) return path_utf8(*held);
  if (auto loaded = load_install_root()) return path_utf8(*loaded);
  return std::nullopt;
}

Result<InstallRootSet> set_install_root(const std::string& path, AppState& state) {
  const std::string root = trim(path);
  if (root.empty()) return fail("安装路径不能为空");
  // The file system would cut the path at a NUL and create another folder than the one kept;
  // a C1 control character cannot be shown or typed back.
  if (!is_clean_folder_text(root)) return fail("无法创建安装目录：路径包含无效字符");

  const fs::path typed = utf8_path(root);
  // "C:tools" is relative to the drive's current folder, whatever that is at the moment.
  if (typed.has_root_name() && !typed.has_root_directory()) {
    return fail("无法创建安装目录：" + root + " 是相对于该盘当前目录的路径，请在盘符后加上 \\（如 " + path_utf8(typed.root_name()) +
                "\\" + path_utf8(typed.relative_path()) + "）");
  }
  if (!typed.is_absolute()) return fail(kRootNotAbsoluteText);
  // Kept as the system makes it (on Windows "D:\cvn." becomes D:\cvn), or refused with the reason.
  auto as_made = platform::folder_as_made(typed);
  if (!as_made) return fail("无法创建安装目录：" + as_made.error());
  const fs::path root_path = *as_made;
  const std::string root_text = path_utf8(root_path);
  // The tools in a root the program makes go onto the user's Path: every level it makes is
  // made so that only the user, the administrators and the system may change it (a drive
  // root would otherwise pass on its "anyone may modify" rights to a folder in between), and
  // what it made goes again when the root is refused.
  std::vector<fs::path> made;
  for (const fs::path& level : missing_levels(root_path)) {
    if (auto created = platform::create_tool_folder(level); !created) {
      remove_made(made);
      return fail("无法创建安装目录：" + created.error());
    }
    made.push_back(level);
  }
  std::error_code ec;
  if (!fs::is_directory(root_path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    remove_made(made);
    return fail("无法创建安装目录：" + io_error_text(ec));
  }
  // A folder that was there and holds what the program did not put there is someone else's
  // (a folder of documents, a drive's root, another program's): refused as it stands.
  if (made.empty()) {
    auto stranger = stranger_in(root_path);
    if (!stranger) return fail("无法读取安装目录：" + stranger.error());
    if (*stranger) return fail(root_not_ours_text(**stranger));
  }
  // Its tools go onto the user's Path: a folder another account could change is refused.
  if (auto safe = check_tool_root(root_path); !safe) {
    remove_made(made);
    return fail(safe.error());
  }

  auto file = install_root_file();
  if (!file) return fail("无法定位用户配置目录");

  ec = create_private_folders(file->parent_path());
  if (ec || !fs::is_directory(file->parent_path())) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return fail("无法创建配置目录：" + io_error_text(ec));
  }

  // Written beside the file and renamed over it, so a failed write keeps the earlier root.
  if (auto written = replace_file(*file, root_text, ReplaceOptions{.sibling_suffix = ".tmp"}); !written) return fail("保存安装路径失败：" + written.error());

  {
    std::lock_guard lock(state.mutex);
    state.install_root = root_path;
  }
  return InstallRootSet{root_text};
}

}  // namespace corvane
