#include "support/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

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

void make_file_with_mode(const fs::path& path, const std::string& content, unsigned mode) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {platform::OpenMode::create_new, false, (mode & 0777) | 0600}, ec);
  ASSERT_FALSE(ec) << path_utf8(path) << ": " << io_error_text(ec);
  ASSERT_FALSE(platform::write_all(file, content)) << path_utf8(path);
  ASSERT_FALSE(file.close()) << path_utf8(path);
  // The creation mask must not change the bits, nor read-only wait for a later write.
  ASSERT_FALSE(platform::set_permissions(path, mode)) << path_utf8(path);
}

void make_folder_with_mode(const fs::path& path, unsigned mode) {
  ASSERT_FALSE(platform::make_folder(path, mode)) << path_utf8(path);
  ASSERT_FALSE(platform::set_permissions(path, mode)) << path_utf8(path);
}

namespace {

// Whether the file and folder at these paths have these modes.
bool modes_are(const fs::path& file, unsigned file_mode, const fs::path& folder, unsigned folder_mode) {
  std::error_code ec;
  bool ok = (platform::path_info(file, ec).permissions & 07777) == file_mode && !ec;
  return ok && (platform::path_info(folder, ec).permissions & 07777) == folder_mode && !ec;
}

// Makes a file and a folder in a fresh test folder with `made` (through the seam with those
// modes, or as another program makes them when none), then sets `file_mode` and
// `folder_mode` on them: whether both read them back.
bool reads_back(std::optional<std::pair<unsigned, unsigned>> made, unsigned file_mode, unsigned folder_mode) {
  const fs::path folder = fresh_test_folder("corvane-modes-");
  const fs::path file = folder / "probe";
  if (made) {
    make_file_with_mode(file, "x", made->first);
    make_folder_with_mode(folder / "inner", made->second);
  } else {
    write_file(file, "x");
    fs::create_directories(folder / "inner");
  }
  bool ok = !::testing::Test::HasFatalFailure();
  ok = ok && !platform::set_permissions(file, file_mode) && !platform::set_permissions(folder / "inner", folder_mode);
  ok = ok && modes_are(file, file_mode, folder / "inner", folder_mode);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return ok;
}

}  // namespace

bool keeps_owner_only_access() {
  static const bool kept = reads_back(std::pair{0600u, 0700u}, 0600, 0700);
  return kept;
}

bool restricts_existing_entries() {
  static const bool restricted = reads_back(std::nullopt, 0600, 0700);
  return restricted;
}

bool creates_with_mode() {
  static const bool kept = [] {
    const fs::path folder = fresh_test_folder("corvane-made-modes-");
    make_file_with_mode(folder / "open", "x", 0644);
    make_file_with_mode(folder / "private", "x", 0600);
    make_folder_with_mode(folder / "open-folder", 0755);
    make_folder_with_mode(folder / "private-folder", 0700);
    const bool ok = !::testing::Test::HasFatalFailure() && modes_are(folder / "open", 0644, folder / "open-folder", 0755) &&
                    modes_are(folder / "private", 0600, folder / "private-folder", 0700);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ok;
  }();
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
  static const bool opened = reads_back(std::pair{0600u, 0700u}, 0644, 0755);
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
