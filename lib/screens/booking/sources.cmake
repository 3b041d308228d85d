# Sources of the booking panel and its overlap confirmation, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/booking/<file>.h screens/booking/<file>.cpp)
#   target_sources(app_data PRIVATE screens/booking/<model>.h screens/booking/<model>.cpp)

target_sources(app_data PRIVATE screens/booking/new_appointment_rules.h screens/booking/new_appointment_rules.cpp)
target_sources(app PRIVATE
  screens/booking/patient_selector.h screens/booking/patient_selector.cpp
  screens/booking/new_appointment_drawer.h screens/booking/new_appointment_drawer.cpp)
