/*
 * Probes once per process whether a file link can be made in a fresh test folder and read back.
 */
#include "support/link_check.h"

#include <filesystem>

#include "platform/files.h"
#include "support/temp_env.h"

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {

bool check() {
  const fs::path folder = fresh_test_folder("link-check-");
  write_file(folder / "target.txt", "x");
  std::error_code ec;
  fs::create_symlink(folder / "target.txt", folder / "link.txt", ec);
  bool works = !ec;
  if (works) {
    const platform::FileInfo entry = platform::entry_info(folder / "link.txt", ec);
    // Creation without an error is not enough: the entry must be a link itself and hold exactly
    // the target path it was given.
    works = !ec && entry.link && fs::read_symlink(folder / "link.txt", ec) == folder / "target.txt" && !ec;
  }
  fs::remove_all(folder, ec);
  return works;
}

}  // namespace

bool symbolic_links_work() {
  static const bool works = check();
  return works;
}

}  // namespace corvane::testing
