// No uninstall entries here: the program is never installed by the Windows installer.
#include "platform/install_record.h"

namespace corvane::platform {

InstallRecord read_install_record(const std::string&) { return {}; }

}  // namespace corvane::platform
