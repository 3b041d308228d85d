# Sources of the dashboard, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/dashboard/<file>.h screens/dashboard/<file>.cpp)
#   target_sources(app_data PRIVATE screens/dashboard/<model>.h screens/dashboard/<model>.cpp)

target_sources(app PRIVATE
  screens/dashboard/dashboard_figures.h screens/dashboard/dashboard_figures.cpp
  screens/dashboard/dashboard_chart_geometry.h screens/dashboard/dashboard_chart_geometry.cpp
  screens/dashboard/widgets/chart_accessibility.h screens/dashboard/widgets/chart_accessibility.cpp
  screens/dashboard/widgets/weekly_bar_chart.h screens/dashboard/widgets/weekly_bar_chart.cpp
  screens/dashboard/widgets/feedback_ring.h screens/dashboard/widgets/feedback_ring.cpp
  screens/dashboard/widgets/dashboard_card.h screens/dashboard/widgets/dashboard_card.cpp
  screens/dashboard/widgets/feedback_analytics.h screens/dashboard/widgets/feedback_analytics.cpp
  screens/dashboard/dashboard_screen.h screens/dashboard/dashboard_screen.cpp)
