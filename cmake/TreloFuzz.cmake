# Fuzz targets: one source per parser of outside input, defining
# LLVMFuzzerTestOneInput(data, size), with its seed corpus in the folder seeds/<name>
# beside it. One line adds a target:
#
#   trelo_fuzz_target(camera_json SOURCES fuzz_camera_json.cpp LIBS trelo_camapi LABELS camapi)
#
# Every ordinary build (g++, and the sanitizer builds of scripts/test.sh) links the
# function with a replay main: ctest "fuzz_replay.<name>" (labels fuzzreplay and
# LABELS) runs it once over every corpus file, in seconds. With -DTRELO_FUZZ=libfuzzer
# (clang, scripts/fuzz.sh) the whole tree is built for libFuzzer and the same source
# becomes a program that searches for new inputs. build/fuzz/targets.txt lists every
# target with its corpus ("name folder" a line) for scripts/fuzz.sh.
set(TRELO_FUZZ "" CACHE STRING "libfuzzer (clang) or empty (replay of the corpora)")
set(TRELO_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
file(WRITE ${TRELO_FUZZ_LIST} "")
if(TRELO_FUZZ STREQUAL "libfuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRELO_FUZZ=libfuzzer needs clang (scripts/fuzz.sh configures it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TRELO_FUZZ)
  message(FATAL_ERROR "TRELO_FUZZ is libfuzzer or empty, not ${TRELO_FUZZ}")
endif()

# trelo_fuzz_target(NAME SOURCES ... [LIBS ...] [LABELS ...] [CORPUS folder])
function(trelo_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS seeds/${name})
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no seed corpus at ${corpus}")
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  if(NOT TRELO_FUZZ)
    trelo_left_out(fuzz_${name} fuzzreplay ${F_LABELS})
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(APPEND ${TRELO_FUZZ_LIST} "${name} ${corpus}\n")
  if(TRELO_FUZZ STREQUAL "libfuzzer")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT TARGET trelo_fuzz_replay)
    add_library(trelo_fuzz_replay STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE trelo_fuzz_replay)
  add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name} ${corpus})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzzreplay;${F_LABELS}" TIMEOUT 120
                       ENVIRONMENT "TRELO_LOG_LEVEL=off")
  foreach(label IN ITEMS fuzzreplay ${F_LABELS})
    if(NOT TARGET trelo_label_${label})
      add_custom_target(trelo_label_${label})
    endif()
    add_dependencies(trelo_label_${label} fuzz_${name})
  endforeach()
endfunction()
