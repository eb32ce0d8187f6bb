#pragma once
// Settings of the VS Code preparation: the pinned extension packages and the language pack
// (object storage, ModelSettings::object_storage_host), the Chinese add-on's publisher id and
// the time limits of the VS Code command line.
#include <chrono>
#include <string>

#include "tools/tool_settings.h"

namespace corvane {

struct VscodeSettings {
  FixedPackage claude_extension{"anthropic.claude-code-2.1.260-win32-x64.vsix",
                                "/%E7%8E%AF%E5%A2%83/anthropic.claude-code-2.1.260-win32-x64.vsix",
                                "ba664e318d9134080f1003b1a66eabd557ba2e936b4c083ecb150dc69c25fab5"};
  // The add-on's id is this publisher, a point and "claude-code-zhcn"; its package below is
  // named after that id (a test that changes the publisher changes the package with it).
  std::string addon_publisher = "corvane";
  FixedPackage addon{"corvane.claude-code-zhcn-1.4.5.vsix", "/%E7%8E%AF%E5%A2%83/corvane.claude-code-zhcn-1.4.5.vsix",
                     "cbbf21f55b165f4f912690f37521ada5e165472e33a0bdb8c9efb74634def024"};
  FixedPackage language_pack{"ms-ceintl.vscode-language-pack-zh-hans-1.127.2026070502.vsix",
                             "/%E7%8E%AF%E5%A2%83/ms-ceintl.vscode-language-pack-zh-hans-1.127.2026070502.vsix",
                             "f1198b197ee143ed8fe1dd44aa8401e974de1e83e6b598b49da1cd394f152458"};

  // Launcher runs: listing, installing and removing an extension. The user texts name the
  // production limit of 60 seconds.
  std::chrono::milliseconds list_limit{15'000};
  std::chrono::milliseconds install_limit{60'000};
  std::chrono::milliseconds uninstall_limit{60'000};
};

}  // namespace corvane
