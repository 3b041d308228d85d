# Sources of the dashboard, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/dashboard/<file>.h screens/dashboard/<file>.cpp)
#   target_sources(app_data PRIVATE screens/dashboard/<model>.h screens/dashboard/<model>.cpp)

target_sources(app PRIVATE
  screens/dashboard/dashboard_figures.h screens/dashboard/dashboard_figures.cpp
  screens/dashboard/dashboard_chart_geometry.h screens/dashboard/dashboard_chart_geometry.cpp)
