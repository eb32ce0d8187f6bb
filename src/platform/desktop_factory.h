#pragma once
#include <memory>

#include "base/result.h"
#include "platform/desktop.h"

namespace corvane::platform {

// The desktop of this build (GTK/WebKit on Linux). Defined by the GUI library.
Result<std::unique_ptr<Desktop>> make_desktop();

}  // namespace corvane::platform
