# vz_set_warnings(target): the project's warning set; errors when VZ_WERROR is on.
function(vz_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  if(VZ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vz_add_library(name SOURCES... DEPS...): one static library per subsystem
# folder, headers included from src/, installed and exported.
function(vz_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  # A folder that so far holds only headers becomes an interface library.
  if(A_SOURCES)
    set(_scope PUBLIC)
    add_library(${name} STATIC ${A_SOURCES})
    vz_set_warnings(${name})
  else()
    set(_scope INTERFACE)
    add_library(${name} INTERFACE)
  endif()
  add_library(VuvuzaZedod::${name} ALIAS ${name})
  target_include_directories(${name} ${_scope}
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_definitions(${name} ${_scope} _TURN_OFF_PLATFORM_STRING)
  target_link_libraries(${name} ${_scope} ${A_DEPS})
  install(TARGETS ${name} EXPORT VuvuzaZedodTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# vz_add_test(name SOURCES... DEPS...): one GoogleTest executable registered with ctest.
function(vz_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  vz_set_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
endfunction()
