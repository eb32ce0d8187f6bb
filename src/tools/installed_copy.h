#pragma once
// Whether the self-update reaches the running copy: the installer's unattended update goes
// where the uninstall entry's InstallLocation says and starts that copy, so a portable copy
// (or another install) running elsewhere stays as it is. The update check tells the page so
// before anything is downloaded.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/install_record.h"

namespace corvane::tools {

// The Chinese notice for the update dialog, or none when the update installs over the running
// copy (or the system keeps no install records).
std::optional<std::string> other_copy_notice(const platform::InstallRecord& record,
                                             const std::filesystem::path& running_folder);

// The same for this process: the program's uninstall entry against its own folder.
std::optional<std::string> running_copy_notice();

}  // namespace corvane::tools
