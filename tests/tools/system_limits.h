#pragma once
// What the system under the tools' tests can do: Wine makes no symbolic links (it creates
// nothing, or refuses) and keeps no owners or access lists of its own, so the tests that need
// them say so and stop there.
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/os.h"
#include "support/temp_env.h"

namespace corvane::tools::test {

// Whether a symbolic link made here is one (tried once per process in a folder of its own).
inline bool symbolic_links_work() {
  static const bool works = [] {
    namespace fs = std::filesystem;
    const fs::path folder = corvane::testing::fresh_test_folder("links-");
    std::error_code ec;
    corvane::testing::write_file(folder / "target", "x");
    fs::create_symlink(folder / "target", folder / "link", ec);
    const bool made = !ec && fs::is_symlink(fs::symlink_status(folder / "link", ec)) && !ec;
    fs::remove_all(folder, ec);
    return made;
  }();
  return works;
}

// Whether files carry another account as their owner when told (POSIX chown; Windows keeps
// owners in access lists, which Wine cannot hold).
inline bool other_owners_work() { return !platform::is_windows(); }

}  // namespace corvane::tools::test

// Stops the test (skipped, with the reason) where the system makes no symbolic links.
#define CORVANE_SKIP_WITHOUT_LINKS()                                                              \
  if (!::corvane::tools::test::symbolic_links_work())                                            \
  GTEST_SKIP() << "this system makes no symbolic links or junctions (Wine cannot)"

// Stops the test where files cannot be given another account as owner.
#define CORVANE_SKIP_WITHOUT_OWNERS()                                                             \
  if (!::corvane::tools::test::other_owners_work())                                              \
  GTEST_SKIP() << "no other account can own a file here (Wine keeps no owners or access lists)"
