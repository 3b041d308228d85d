# The data-layer sources the record and repository tests exercise. The tests
# link the application module; while the module cannot link yet (a platform
# library it needs is still missing), they build these sources directly.
set(RECORDS_SOURCES
  ${PROJECT_SOURCE_DIR}/lib/core/firebase/firestore_paths.cpp
  ${PROJECT_SOURCE_DIR}/lib/core/firebase/firestore_helpers.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/app_user.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/clinic_member.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/clinic.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/clinic_communication.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/clinic_working_hours.cpp
  ${PROJECT_SOURCE_DIR}/lib/models/appointment.cpp
  ${PROJECT_SOURCE_DIR}/lib/auth/session_access.cpp
  ${PROJECT_SOURCE_DIR}/lib/repositories/user_repository.cpp
  ${PROJECT_SOURCE_DIR}/lib/repositories/clinic_repository.cpp
  ${PROJECT_SOURCE_DIR}/lib/repositories/appointment_repository.cpp
  ${PROJECT_SOURCE_DIR}/lib/repositories/clinic_settings_repository.cpp)

option(OLVEX_RECORDS_TESTS_FROM_SOURCES
  "Build the record and repository tests from their own sources instead of linking the module" OFF)

function(records_link target)
  if(NOT OLVEX_RECORDS_TESTS_FROM_SOURCES AND TARGET platform::cloud AND TARGET platform::auth AND TARGET platform::preferences AND TARGET platform::channel)
    target_link_libraries(${target} PRIVATE app)
  else()
    target_sources(${target} PRIVATE ${RECORDS_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/lib)
    target_link_libraries(${target} PRIVATE platform::database platform::timezone platform::cloud)
  endif()
endfunction()
