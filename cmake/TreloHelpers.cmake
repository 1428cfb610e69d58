# Shared build helpers.

# trelo_left_out(TARGET LABELS...)
# Leaves a test program out of the default target when its tests run in another tree: one of its
# labels is in TRELO_LEAVE_OUT_LABELS and none is a label that tree never runs (scripts/trees.py
# decides the same per test: NEVER_SANITIZED).
function(trelo_left_out target)
  string(REPLACE "|" ";" leave_out "${TRELO_LEAVE_OUT_LABELS}")
  set(elsewhere FALSE)
  foreach(label IN LISTS ARGN)
    if(label STREQUAL "fuzz" OR label STREQUAL "e2e")
      return()
    endif()
    if(label IN_LIST leave_out)
      set(elsewhere TRUE)
    endif()
  endforeach()
  if(elsewhere)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# trelo_gtest(NAME SOURCES ... LIBS ... LABELS ... [ENV k=v ...] [TIMEOUT s])
# A GoogleTest program whose cases ctest runs one by one with the given labels.
function(trelo_gtest name)
  # SERIAL: a regular expression naming the tests that compare against the wall clock;
  # ctest runs those alone, so the suite's own parallel tests cannot starve them.
  cmake_parse_arguments(T "" "TIMEOUT;SERIAL" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  trelo_left_out(${name} ${T_LABELS})
  # Test code: compiled at TRELO_TEST_OPTIMIZE (top CMakeLists.txt).
  set_property(TARGET ${name} PROPERTY TRELO_TEST_CODE ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A program of several units parses gtest, Qt and our headers once per batch instead of once a
  # unit; its units may not define the same name at file scope (the top CMakeLists.txt says more).
  # GCC warns of a test (external linkage) deriving from a fixture in an anonymous namespace
  # only once the unit is included into another file, as a batch does: the same code compiles
  # clean on its own, so that warning is off for the batches.
  set(units ${T_SOURCES})
  list(FILTER units INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH units n_units)
  if(TRELO_UNITY_TESTS AND n_units GREATER 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TRELO_UNITY_BATCH})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Tests read the build's registry (every component registered) unless they make a root of their own.
  set(env "TRELO_BIN_DIR=${TRELO_BIN_DIR}" "TRELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QT_QPA_PLATFORM=offscreen" "TRELO_UPNP_SEARCH=off"
      "TRELO_REGISTRY_ROOT=${CMAKE_BINARY_DIR}/registry" ${T_ENV})
  # gtest_discover_tests flattens list-valued PROPERTIES into separate arguments
  # (a second label or variable would become a property name), so labels and the
  # environment are set by a script that ctest runs after the discovered list.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\" ENVIRONMENT \"${env}\")\n"
    "else()\n"
    # A program this build left out (TRELO_LEAVE_OUT_LABELS) stands in the list as one test,
    # ${name}_NOT_BUILT: with the program's labels, scripts/trees.py knows which run holds it.
    "  set_tests_properties(${name}_NOT_BUILT PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endif()\n")
  if(T_SERIAL)
    file(APPEND ${props_file}
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  if(t MATCHES \"${T_SERIAL}\")\n"
      "    set_tests_properties(\${t} PROPERTIES RUN_SERIAL TRUE)\n"
      "  endif()\n"
      "endforeach()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  # trelo_label_<label> builds the test programs of one label (and what they need), so a
  # sanitizer build can build just the tests it runs.
  foreach(label IN LISTS T_LABELS)
    if(NOT TARGET trelo_label_${label})
      add_custom_target(trelo_label_${label})
    endif()
    add_dependencies(trelo_label_${label} ${name})
  endforeach()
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

# trelo_platform_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library of the platform layer: one copy per process, so process-wide
# tables (window handles, thread queues, the registry root, test answerers) are
# really process-wide even when several component servers link it. Lands in build/lib.
function(trelo_platform_library name)
  cmake_parse_arguments(P "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_link_libraries(${name} PUBLIC ${P_PUBLIC_LIBS} PRIVATE ${P_PRIVATE_LIBS})
endfunction()

# trelo_png_resources(TARGET DIR)
# Every <id>.png of DIR becomes the Qt resource ":/png/<id>.png" of TARGET, and every
# <lang>/<id>.png the language's own form ":/png/<lang>/<id>.png" (see platform/gui/resources.h).
function(trelo_png_resources target dir)
  file(GLOB_RECURSE pngs CONFIGURE_DEPENDS ${dir}/*.png)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  qt_add_resources(${target} "${target}_png" PREFIX /png BASE ${dir} FILES ${pngs})
endfunction()

# trelo_leave_out_unused()
# With TRELO_LEAVE_OUT_LABELS set, the test code only left-out test programs use (their peers,
# probes, plugins and fixture libraries) is left out of the default target as well: nothing in
# that tree runs it. A test target goes when it has dependents (linked, or added with
# add_dependencies) and every one of them is left out; one that nothing depends on (a program a
# script starts) stays, and so does everything that ships. Called deferred from the top CMakeLists.txt, once every target is
# known. trelo_label_<label> still builds all of it.
function(trelo_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    trelo_all_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
# trelo_is_test_code(TARGET RESULT): whether a target compiles test code: a test program, any
# target of a tests/ folder, or one whose sources all lie in one (fixtures, peers, probes).
function(trelo_is_test_code t out)
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  get_target_property(test_code ${t} TRELO_TEST_CODE)
  get_target_property(dir ${t} SOURCE_DIR)
  if(NOT test_code AND NOT dir MATCHES "/tests(/|$)")
    get_target_property(sources ${t} SOURCES)
    list(TRANSFORM sources PREPEND "${dir}/" REGEX "^[^/]")
    list(FILTER sources EXCLUDE REGEX "/tests/")
    if(sources)
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()
function(trelo_leave_out_unused)
  if(NOT TRELO_LEAVE_OUT_LABELS)
    return()
  endif()
  string(REPLACE "|" ";" leave_out "${TRELO_LEAVE_OUT_LABELS}")
  trelo_all_targets(${CMAKE_SOURCE_DIR} targets)
  # Who depends on each target: users_<target>.
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    # The target of a label left out builds only on demand: what it alone asks for is used by
    # nothing here. The target of a label this tree runs keeps what it names (a bench program).
    if(type STREQUAL "INTERFACE_LIBRARY" OR (t MATCHES "^trelo_label_(.*)$" AND CMAKE_MATCH_1 IN_LIST leave_out))
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(added ${t} MANUALLY_ADDED_DEPENDENCIES)
    foreach(d IN LISTS links added)
      # A link item may be wrapped ($<LINK_ONLY:x>) or carry the directory it was named in (x::@(id)).
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      string(REGEX REPLACE "::@.*$" "" d "${d}")
      if(d AND TARGET ${d})
        list(APPEND users_${d} ${t})
      endif()
    endforeach()
  endforeach()
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(t IN LISTS targets)
      get_target_property(out ${t} EXCLUDE_FROM_ALL)
      # What ships (a tool, a program a scenario starts) stays whoever else uses it.
      trelo_is_test_code(${t} test_code)
      if(out OR NOT users_${t} OR NOT test_code)
        continue()
      endif()
      set(used FALSE)
      foreach(u IN LISTS users_${t})
        get_target_property(utype ${u} TYPE)
        get_target_property(uout ${u} EXCLUDE_FROM_ALL)
        # A custom target (the component registration, the benches' component set) keeps what
        # it names.
        if(NOT uout OR utype STREQUAL "UTILITY")
          set(used TRUE)
          break()
        endif()
      endforeach()
      if(NOT used)
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
        set(changed TRUE)
      endif()
    endforeach()
  endwhile()
endfunction()

# trelo_unity_relative()
# CMake writes each unity batch as #includes of absolute paths, and writes them again whenever it
# runs (also when a build re-runs it): scripts/unity-relative.sh names the units from the top of
# the repository instead, so that checkouts share the compiler cache. It runs before any batch
# compiles, each time CMake has written the build files anew. Called deferred from the top
# CMakeLists.txt, once every target is known.
function(trelo_unity_relative)
  # build.ninja is what CMake writes last: only the Ninja generator (every script's) has it.
  if(NOT CMAKE_GENERATOR STREQUAL "Ninja")
    return()
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/CMakeFiles/unity-relative.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/unity-relative.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${CMAKE_BINARY_DIR}/build.ninja ${CMAKE_SOURCE_DIR}/scripts/unity-relative.sh
    VERBATIM)
  add_custom_target(trelo_unity_relative DEPENDS ${stamp})
  trelo_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(unity ${t} UNITY_BUILD)
      if(unity)
        add_dependencies(${t} trelo_unity_relative)
      endif()
    endif()
  endforeach()
endfunction()
