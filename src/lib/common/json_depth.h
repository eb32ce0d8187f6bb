#pragma once
// Now in the base floor (base/json_depth.h), below the platform seam.
#include "base/json_depth.h"
