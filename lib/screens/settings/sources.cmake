# Sources of the clinic settings page, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/settings/<file>.h screens/settings/<file>.cpp)
#   target_sources(app_data PRIVATE screens/settings/<model>.h screens/settings/<model>.cpp)
