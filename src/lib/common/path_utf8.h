#pragma once
// Now in the base floor (base/path_utf8.h), below the platform seam.
#include "base/path_utf8.h"
