#pragma once
// Whether this system makes the symbolic links tests build their fixtures with. Wine makes
// none (it refuses them, or makes a plain file or nothing), so tests that need a real link
// skip there with the reason.
namespace corvane::testing {

// Checked once per process: a link made in a fresh test folder reads back as a link to its target.
bool symbolic_links_work();

// The reason to give when they do not.
inline constexpr const char* kNoSymbolicLinks = "this system makes no symbolic links (Wine)";

}  // namespace corvane::testing
