#pragma once
// Git for Windows as a portable copy in <root>/Git: the PortableGit self-extractor is
// obtained and verified, run into a fresh staging sibling, the unpacked tree checked for its
// programs and activated (git_activation.h); then <root>/Git/cmd goes on the Path and
// CLAUDE_CODE_GIT_BASH_PATH names its Bash.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane {
struct AppHandle;
}

namespace corvane::tools {

// The handle serves the activation's confirmation box only.
Result<std::string> install_portable_git(const AppHandle& handle, const std::filesystem::path& target,
                                         const std::optional<SoftwareRelease>& release);

// The value of CLAUDE_CODE_GIT_BASH_PATH for a target: target, separator, "bin/bash.exe".
std::string git_bash_path(const std::filesystem::path& target);

}  // namespace corvane::tools
