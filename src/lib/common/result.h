#pragma once
// Now in the base floor (base/result.h), below the platform seam.
#include "base/result.h"
