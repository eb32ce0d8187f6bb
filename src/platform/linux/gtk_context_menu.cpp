#include "platform/linux/gtk_context_menu.h"

#include <optional>

namespace corvane::platform {

bool keep_menu_action(WebKitContextMenuAction action, const MenuContext& where) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return where.editable || where.selection;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return where.editable;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
      // Separators carry no action; anything else without one is a custom item we never add.
      return true;
    default:
      return false;
  }
}

std::vector<std::size_t> tidy_separators(const std::vector<bool>& is_separator) {
  std::vector<std::size_t> kept;
  std::optional<std::size_t> separator;  // the last separator seen since the last item
  for (std::size_t i = 0; i < is_separator.size(); ++i) {
    if (is_separator[i]) {
      if (!kept.empty()) separator = i;
      continue;
    }
    if (separator) kept.push_back(*separator);
    separator.reset();
    kept.push_back(i);
  }
  return kept;
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  MenuContext where;
  where.editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
  where.selection = webkit_hit_test_result_context_is_selection(hit) != FALSE;

  // Filter first, keeping the surviving items in order, then rebuild the menu.
  std::vector<WebKitContextMenuItem*> items;
  std::vector<bool> separators;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    // A submenu (input methods, Unicode characters, …) is not an editing item.
    if (!separator && webkit_context_menu_item_get_submenu(item) != nullptr) continue;
    if (!separator && !keep_menu_action(webkit_context_menu_item_get_stock_action(item), where)) continue;
    g_object_ref(item);
    items.push_back(item);
    separators.push_back(separator);
  }
  webkit_context_menu_remove_all(menu);
  const auto kept = tidy_separators(separators);
  for (std::size_t i : kept) webkit_context_menu_append(menu, items[i]);
  for (auto* item : items) g_object_unref(item);
  // TRUE: no menu at all when nothing is left.
  return kept.empty() ? TRUE : FALSE;
}

}  // namespace

void install_context_menu_filter(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvane::platform
