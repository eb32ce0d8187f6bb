#include "context/capabilities.h"

#include "lib/common/text.h"

namespace corvane::context {

CapabilityGrant resolve_capabilities() {
  // core:default, dialog:default, dialog:allow-open and the zoom setter, expanded into the
  // operations the pages can reach; the same grant for both windows.
  static const char* const kOperations[] = {
      "app:name",           "app:version",          "app:identifier",     "event:listen",
      "event:unlisten",     "event:emit",           "window:state",       "window:monitors",
      "window:toggle_maximize", "webview:state",    "webview:set_zoom",   "path:resolve",
      "image:create",       "menu:create",          "tray:create",        "resources:close",
      "dialog:open",        "dialog:save",          "dialog:message",     "dialog:ask",
      "dialog:confirm",
  };
  CapabilityGrant g;
  for (const char* op : kOperations) g.grants.push_back(Grant{op, {"balance-alert", "main"}});
  return g;
}

bool grant_allows(const CapabilityGrant& grant, std::string_view window_label, std::string_view operation,
                  bool local_origin) {
  if (!local_origin) return false;
  for (const auto& g : grant.grants) {
    if (g.operation != operation) continue;
    for (const auto& pattern : g.windows) {
      if (glob_match(pattern, window_label)) return true;
    }
  }
  return false;
}

}  // namespace corvane::context
