# The workspace shell, the contract its pages are built on, and the calendar
# section with its timetable and dialogs. Paths are relative to lib/. (The
# calendar's models and data belong to app_data, in lib/CMakeLists.txt.)
target_sources(app PRIVATE
  screens/appointments_calender/appointments_calender_page.h
  screens/appointments_calender/appointments_calender_page.cpp
  screens/appointments_calender/calendar_dialogs.h
  screens/appointments_calender/calendar_dialogs.cpp
  screens/appointments_calender/calendar_section.h
  screens/appointments_calender/calendar_section.cpp
  screens/appointments_calender/workspace_context.h
  screens/appointments_calender/workspace_context.cpp
  screens/appointments_calender/workspace_sections.h
  screens/appointments_calender/workspace_sections.cpp
  screens/appointments_calender/workspace_sidebar.h
  screens/appointments_calender/workspace_sidebar.cpp
  screens/appointments_calender/widgets/calendar_time_viewport.h
  screens/appointments_calender/widgets/calendar_time_viewport.cpp
  screens/appointments_calender/widgets/calendar_time_viewport_logic.h
  screens/appointments_calender/widgets/calendar_time_viewport_logic.cpp
  screens/appointments_calender/widgets/calendar_week_grid.h
  screens/appointments_calender/widgets/calendar_week_grid.cpp)
