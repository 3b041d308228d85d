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
# QApplication (offscreen) instead of a QCoreApplication. ENV sets variables
# for the run ("TZ=Europe/Berlin"); DISCOVER_ARGS go to gtest_discover_tests
# (e.g. TEST_SUFFIX ".berlin" for a second registration under another zone:
# call gtest_discover_tests yourself with EXTRA_ARGS --olvex-env=TZ=...).
function(olvex_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;ENV;DISCOVER_ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE olvex_test_widgets)
  else()
    target_link_libraries(${name} PRIVATE olvex_test_core)
  endif()
  target_link_libraries(${name} PRIVATE olvex::options ${ARG_LIBS})
  # The test main sets a fixed environment (offscreen, C locale, a computer
  # zone that differs from every clinic's); ENV entries override it per run.
  set(extra)
  foreach(entry ${ARG_ENV})
    list(APPEND extra "--olvex-env=${entry}")
  endforeach()
  if(extra)
    set(extra EXTRA_ARGS ${extra})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${extra} ${ARG_DISCOVER_ARGS})
endfunction()
