# Sources of the patient directory, the patient form panel and the patient profile, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/patients/<file>.h screens/patients/<file>.cpp)
#   target_sources(app_data PRIVATE screens/patients/<model>.h screens/patients/<model>.cpp)
