#pragma once
// The web view's context menu, cut down to what a desktop program offers: the editing items in
// an editable field, "copy" over a selection, nothing anywhere else. No navigation, reload,
// save or inspector items ever appear, so a right click cannot restart the front end.
#include <webkit2/webkit2.h>

#include <vector>

namespace corvane::platform {

// What the right click landed on.
struct MenuContext {
  bool editable = false;
  bool selection = false;
};

// Whether an item of the web view's own menu stays. Separators are kept here and tidied by
// `tidy_separators`.
bool keep_menu_action(WebKitContextMenuAction action, const MenuContext& where);

// Drops separators at either end and runs of them, given each item's "is a separator" flag;
// answers the indices to keep.
std::vector<std::size_t> tidy_separators(const std::vector<bool>& is_separator);

// Connects the filter to a web view.
void install_context_menu_filter(WebKitWebView* view);

}  // namespace corvane::platform
