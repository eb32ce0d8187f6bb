#include "support/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/tool_folder.h"
#include "support/temp_env.h"

namespace corvane::testing {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  std::error_code ec;
  const platform::FileInfo info = platform::path_info(path, ec);
  EXPECT_FALSE(ec) << path_utf8(path) << ": " << io_error_text(ec);
  return info.permissions & 07777;
}

bool set_mode(const fs::path& path, unsigned mode) {
  const std::error_code ec = platform::set_permissions(path, mode);
  EXPECT_FALSE(ec) << path_utf8(path) << ": " << io_error_text(ec);
  return !ec;
}

bool has_group_and_other_bits() { return !platform::is_windows(); }

namespace {

// Sets `mode` on a new file and folder in a fresh test folder: whether both read it back.
bool reads_back(unsigned file_mode, unsigned folder_mode) {
  const fs::path folder = fresh_test_folder("corvane-modes-");
  const fs::path file = folder / "probe";
  write_file(file, "x");
  fs::create_directories(folder / "inner");
  std::error_code ec;
  bool ok = !platform::set_permissions(file, file_mode) && !platform::set_permissions(folder / "inner", folder_mode);
  ok = ok && (platform::path_info(file, ec).permissions & 07777) == file_mode && !ec;
  ok = ok && (platform::path_info(folder / "inner", ec).permissions & 07777) == folder_mode && !ec;
  fs::remove_all(folder, ec);
  return ok;
}

}  // namespace

bool keeps_owner_only_access() {
  static const bool kept = reads_back(0600, 0700);
  return kept;
}

bool keeps_tool_folder_protection() {
  static const bool kept = [] {
    const fs::path folder = fresh_test_folder("corvane-tool-folder-");
    const bool ok = static_cast<bool>(platform::create_tool_folder(folder / "tools")) &&
                    platform::holds_tool_folder_protection(folder / "tools");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ok;
  }();
  return kept;
}

bool opens_to_others() {
  static const bool opened = reads_back(0644, 0755);
  return opened;
}

bool modes_kept() { return keeps_owner_only_access() && opens_to_others(); }

bool keeps_execute_bits() {
  static const bool kept = [] {
    const fs::path folder = fresh_test_folder("corvane-exec-");
    const fs::path program = folder / "probe.exe";
    write_file(program, "x");
    std::error_code ec;
    bool ok = !platform::set_permissions(program, 0600);
    const auto perms = fs::status(program, ec).permissions();
    ok = ok && !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) == fs::perms::none;
    fs::remove_all(folder, ec);
    return ok;
  }();
  return kept;
}

bool makes_symbolic_links() {
  static const bool made = [] {
    const fs::path folder = fresh_test_folder("corvane-links-");
    write_file(folder / "target", "x");
    fs::create_directory(folder / "folder");
    std::error_code ec;
    fs::create_symlink(folder / "target", folder / "link", ec);
    bool ok = !ec && read_file(folder / "link") == "x";
    ok = ok && platform::entry_info(folder / "link", ec).link && !ec && fs::read_symlink(folder / "link", ec) == folder / "target";
    fs::create_directory_symlink(folder / "folder", folder / "folder-link", ec);
    ok = ok && !ec && fs::symlink_status(folder / "folder-link", ec).type() == fs::file_type::symlink && !ec;
    fs::remove_all(folder, ec);
    return ok;
  }();
  return made;
}

ScopedUmask::ScopedUmask(unsigned mask) : old_(static_cast<unsigned>(::umask(static_cast<int>(mask)))) {}
ScopedUmask::~ScopedUmask() { ::umask(static_cast<int>(old_)); }

}  // namespace corvane::testing
