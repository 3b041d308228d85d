# Sources of the clinic settings page, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/settings/<file>.h screens/settings/<file>.cpp)
#   target_sources(app_data PRIVATE screens/settings/<model>.h screens/settings/<model>.cpp)

target_sources(app PRIVATE
  screens/settings/clinic_settings_form.h screens/settings/clinic_settings_form.cpp
  screens/settings/settings_widgets.h screens/settings/settings_widgets.cpp
  screens/settings/time_picker_dialog.h screens/settings/time_picker_dialog.cpp
  screens/settings/working_hours_editor.h screens/settings/working_hours_editor.cpp
  screens/settings/settings_device_preferences.h screens/settings/settings_device_preferences.cpp
  screens/settings/clinic_settings_page.h screens/settings/clinic_settings_page.cpp)
