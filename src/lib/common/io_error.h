#pragma once
// Now in the platform seam (platform/io_error.h): the text needs the system's own message.
#include "platform/io_error.h"
