// What survives of the web view's own context menu.
#include "platform/linux/gtk_context_menu.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(ContextMenu, KeepsOnlyEditingItemsInFieldsAndCopyOverASelection) {
  const MenuContext page{false, false}, field{true, false}, selection{false, true}, field_selection{true, true};
  struct Case {
    WebKitContextMenuAction action;
    bool on_page, in_field, over_selection;
  };
  const Case cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, false, true, true},
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, false, true, false},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, false, true, false},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, false, true, false},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, false, true, false},
      {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, false, true, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_STOP, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false, false, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keep_menu_action(c.action, page), c.on_page) << c.action;
    EXPECT_EQ(keep_menu_action(c.action, field), c.in_field) << c.action;
    EXPECT_EQ(keep_menu_action(c.action, selection), c.over_selection) << c.action;
    EXPECT_EQ(keep_menu_action(c.action, field_selection), c.in_field) << c.action;
  }
}

TEST(ContextMenu, SeparatorsOnlyBetweenItems) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(tidy_separators({}), V{});
  EXPECT_EQ(tidy_separators({true, true}), V{});
  EXPECT_EQ(tidy_separators({false}), V{0});
  // - a - - b -   →  a - b
  EXPECT_EQ(tidy_separators({true, false, true, true, false, true}), (V{1, 3, 4}));
  EXPECT_EQ(tidy_separators({false, false, true}), (V{0, 1}));
}

}  // namespace
}  // namespace corvane::platform
