# Shared build helpers.

# trelo_gtest(NAME SOURCES ... LIBS ... LABELS ... [ENV k=v ...] [TIMEOUT s])
# A GoogleTest program whose cases ctest runs one by one with the given labels.
function(trelo_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env "TRELO_BIN_DIR=${TRELO_BIN_DIR}" "TRELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# trelo_component(NAME SOURCES ... LIBS ...)
# A component server: a shared object exporting the four registration entry points.
function(trelo_component name)
  cmake_parse_arguments(C "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${C_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${name} PRIVATE ${C_LIBS})
  set_property(GLOBAL APPEND PROPERTY TRELO_COMPONENTS ${name})
endfunction()

find_package(Threads REQUIRED)
