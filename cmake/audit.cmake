# audit_library(<name> SOURCES ... DEPS ...)
# Builds the sources once as an OBJECT library <name>_obj and links them into
# the SHARED library <name>. Tests link <name>_obj directly, so hidden symbols
# stay reachable to them; DEPS are the shared libraries both need.
function(audit_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name}_obj OBJECT ${A_SOURCES})
  set_target_properties(${name}_obj PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name}_obj PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_obj PUBLIC ${A_DEPS})
  add_library(${name} SHARED)
  target_link_libraries(${name} PUBLIC ${name}_obj ${A_DEPS})
endfunction()

# audit_test(<name> SOURCES ... LIBS ...)
# One GoogleTest binary registered with ctest.
function(audit_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
