#pragma once
// The WebView2 SDK includes "EventToken.h"; mingw-w64 names the header in lower case.
#include <eventtoken.h>
