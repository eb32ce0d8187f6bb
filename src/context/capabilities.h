#pragma once
// The one capability of the two windows, resolved ahead of time into a grant table:
// which platform operations a page of the program's own origin may use, per window.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::context {

struct Grant {
  std::string operation;             // e.g. "event:listen", "dialog:open", "webview:set_zoom"
  std::vector<std::string> windows;  // glob patterns of window labels
};

struct CapabilityGrant {
  std::vector<Grant> grants;
};

CapabilityGrant resolve_capabilities();

// Local origin only: a remote page is granted nothing.
bool grant_allows(const CapabilityGrant& grant, std::string_view window_label, std::string_view operation,
                  bool local_origin = true);

}  // namespace corvane::context
