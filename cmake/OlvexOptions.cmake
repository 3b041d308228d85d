# One interface target carries the language standard, the warnings and Qt's
# strictness switches; every target of the project links it.
add_library(olvex_options INTERFACE)
add_library(olvex::options ALIAS olvex_options)
target_compile_features(olvex_options INTERFACE cxx_std_20)
target_compile_options(olvex_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  $<$<BOOL:${OLVEX_WERROR}>:-Werror>)
target_compile_definitions(olvex_options INTERFACE
  _GLIBCXX_ASSERTIONS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)

# Helper for the folders under platform/: one shared library each, so that the
# host and the application module see the same singletons (channels, stores).
function(olvex_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(platform_${name} SHARED ${ARG_SOURCES})
  add_library(platform::${name} ALIAS platform_${name})
  target_include_directories(platform_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform_${name} PUBLIC olvex::options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(platform_${name} PROPERTIES CXX_VISIBILITY_PRESET default)
endfunction()

# A GoogleTest executable run headless by CTest. WIDGETS gives it a
# QApplication (offscreen) instead of a QCoreApplication.
function(olvex_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE olvex_test_widgets)
  else()
    target_link_libraries(${name} PRIVATE olvex_test_core)
  endif()
  target_link_libraries(${name} PRIVATE olvex::options ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C;TZ=America/New_York;OLVEX_TEST=1")
endfunction()
