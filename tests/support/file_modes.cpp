/*
 * Wraps file permissions, ownership and link support of the platform layer for tests. The two
 * probes try the real operation on entries in a fresh test folder, remove that folder and keep the
 * answer in a function-local static, so later calls reuse it.
 */
#include "support/file_modes.h"

#include <system_error>

#include "lib/common/path_utf8.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/process.h"
#include "support/temp_env.h"

namespace corvane::testing {
namespace fs = std::filesystem;

unsigned file_mode(const fs::path& path) {
  std::error_code ec;
  const auto info = platform::path_info(path, ec);
  // A file whose mode really is 0000 gives the same answer as a failed read.
  return ec ? 0u : info.permissions & 07777u;
}

bool set_file_mode(const fs::path& path, unsigned mode) { return !platform::set_permissions(path, mode); }

bool give_to_another_account(const fs::path& path, bool link_itself) {
  if (platform::is_windows()) return false;
  platform::SpawnSpec spec;
  spec.program = "/bin/chown";  // by its path: tests often point PATH at their own folder
  if (link_itself) spec.args.push_back("-h");
  // The "--" ends the options, so a path that starts with a dash is still taken as a file name.
  spec.args.insert(spec.args.end(), {"65534", "--", path_utf8(path)});
  spec.stdout_mode = platform::Stdio::Null;
  platform::ChildProcess child;
  if (platform::spawn(spec, child)) return false;
  std::uint32_t code = 1;
  return !platform::wait(child, code) && code == 0;
}

bool file_modes_kept() {
  static const bool kept = [] {
    const fs::path folder = fresh_test_folder("corvane-modes-");
    const fs::path file = folder / "probe";
    write_file(file, "x");
    bool same = true;
    // The second 0600 checks that access can be narrowed again after 0644; the first mismatch
    // skips the remaining modes.
    for (unsigned mode : {0600u, 0644u, 0600u}) same = same && set_file_mode(file, mode) && file_mode(file) == mode;
    std::error_code ec;
    fs::remove_all(folder, ec);
    return same;
  }();
  return kept;
}

bool symbolic_links_made() {
  static const bool made = [] {
    const fs::path folder = fresh_test_folder("corvane-links-");
    std::error_code ec;
    fs::create_directory(folder / "target", ec);
    fs::create_directory_symlink(folder / "target", folder / "link", ec);
    // symlink_status looks at the link itself, where status would follow it and report a
    // directory.
    const bool link = !ec && fs::symlink_status(folder / "link", ec).type() == fs::file_type::symlink;
    fs::remove_all(folder, ec);
    return link;
  }();
  return made;
}

}  // namespace corvane::testing
