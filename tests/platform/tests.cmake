# The GTK layer's own unit tests (single-instance fallback, transport rules) need no display
# but link the GTK library, so they exist only in a GUI build.
if(TARGET corvane_gtk)
  corvane_test_folder(platform corvane_gtk)
else()
  add_custom_target(test_platform)
endif()
