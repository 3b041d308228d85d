# Sources of the patient directory, the patient form panel and the patient profile, relative to lib/.
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/patients/<file>.h screens/patients/<file>.cpp)
#   target_sources(app_data PRIVATE screens/patients/<model>.h screens/patients/<model>.cpp)

# The patient form panel, its rules and the labelled fields it shares with the
# booking panel.
target_sources(app PRIVATE
  screens/patients/patient_form_rules.h screens/patients/patient_form_rules.cpp
  screens/patients/panel_form_fields.h screens/patients/panel_form_fields.cpp
  screens/patients/patient_form_drawer.h screens/patients/patient_form_drawer.cpp)

target_sources(app PRIVATE
  screens/patients/patient_directory_model.h screens/patients/patient_directory_model.cpp
  screens/patients/patient_directory_page.h screens/patients/patient_directory_page.cpp
  screens/patients/patient_profile_model.h screens/patients/patient_profile_model.cpp
  screens/patients/patient_profile_page.h screens/patients/patient_profile_page.cpp)
