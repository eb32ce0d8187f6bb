#pragma once
// Settings of installing, updating and removing tools through winget and npm, with
// production values. Every child below gets a time limit, so a hung installer or package
// manager never keeps a command from answering.
#include <chrono>
#include <cstddef>
#include <string>

namespace corvane {

struct InstallSettings {
  // npm registries (scheme and host, no trailing slash): Claude Code's latest version is read
  // from the public one, else the mirror; Codex always installs from the mirror.
  std::string npm_public_registry = "https://registry.npmjs.org";
  std::string npm_mirror_registry = "https://registry.npmmirror.com";
  std::chrono::milliseconds npm_query_timeout{8'000};
  std::size_t npm_metadata_limit = 262144;  // larger answers count as a failed registry

  // npm children.
  std::chrono::milliseconds codex_install_limit{120'000};
  std::chrono::milliseconds claude_update_limit{300'000};
  std::chrono::milliseconds npm_uninstall_limit{300'000};
  std::chrono::milliseconds install_script_limit{300'000};  // Claude Code's install.cjs
  std::chrono::milliseconds npm_config_limit{60'000};       // npm config set prefix

  // winget.
  std::chrono::milliseconds winget_install_limit{1'800'000};
  std::chrono::milliseconds winget_uninstall_limit{900'000};
  std::chrono::milliseconds winget_source_limit{300'000};  // source reset, source update (each)

  // Removal of the managed copies.
  std::chrono::milliseconds vscode_uninstaller_limit{180'000};
  std::chrono::milliseconds git_bash_variable_limit{60'000};
};

}  // namespace corvane
