#pragma once
// Now in the base floor (base/text.h), below the platform seam.
#include "base/text.h"
