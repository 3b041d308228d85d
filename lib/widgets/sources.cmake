# The shared widget kit (see notes in each header). Paths are relative to lib/.
target_sources(app PRIVATE
  widgets/accessible_button.h widgets/accessible_button.cpp
  widgets/app_dialog.h widgets/app_dialog.cpp
  widgets/buttons.h widgets/buttons.cpp
  widgets/choice_box.h widgets/choice_box.cpp
  widgets/divider.h widgets/divider.cpp
  widgets/labels.h widgets/labels.cpp
  widgets/olvex_logo.h widgets/olvex_logo.cpp
  widgets/page_scroll_area.h widgets/page_scroll_area.cpp
  widgets/painted_text.h widgets/painted_text.cpp
  widgets/progress_spinner.h widgets/progress_spinner.cpp
  widgets/side_panel.h widgets/side_panel.cpp
  widgets/snack_bar.h widgets/snack_bar.cpp
  widgets/state_views.h widgets/state_views.cpp
  widgets/status_badges.h widgets/status_badges.cpp
  widgets/time_field.h widgets/time_field.cpp
  widgets/control_rules.h widgets/control_rules.cpp)

# The staff attention bell of the top bar has its own list.
include(${CMAKE_CURRENT_LIST_DIR}/staff_attention/sources.cmake)
