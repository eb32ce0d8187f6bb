#pragma once
// Command bodies of this subsystem; each becomes live when its catalogue row names it.
#include "lib/catalogue.h"

namespace corvane::handlers {

}  // namespace corvane::handlers
