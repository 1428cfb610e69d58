# Every build replays each target's seeds (cmake/TreloFuzz.cmake: ctest fuzz_replay.rtsp_<name>);
# scripts/fuzz.sh searches with libFuzzer over the same targets.
foreach(t sdp rtsp_response interleaved depacketizers)
  trelo_fuzz_target(rtsp_${t} SOURCES fuzz/fuzz_${t}.cc CORPUS fuzz/seeds/${t} LIBS trelo_rtsp LABELS rtsp)
endforeach()

# ctest label "fuzz": build the libFuzzer targets with clang, then run each for 30 s under ASan/UBSan.
find_program(TRELO_CLANGXX NAMES clang++ clang++-14)
if(TRELO_CLANGXX)
  set(fuzz_out ${CMAKE_BINARY_DIR}/rtsp-fuzz)
  add_test(NAME rtsp_fuzz_build
           COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_CURRENT_SOURCE_DIR}/fuzz -DOUT=${fuzz_out}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/build_fuzzers.cmake)
  set_tests_properties(rtsp_fuzz_build PROPERTIES FIXTURES_SETUP rtsp_fuzz LABELS "fuzz;rtsp" TIMEOUT 900)
  foreach(t sdp rtsp_response interleaved depacketizers)
    add_test(NAME rtsp_fuzz_${t}
             COMMAND ${fuzz_out}/fuzz_${t} -max_total_time=30 -timeout=10 -rss_limit_mb=1536
                     -print_final_stats=1 ${fuzz_out}/corpus_${t})
    # One fuzzer at a time: a whole core each for 30 s, without starving the timing tests beside them.
    set_tests_properties(rtsp_fuzz_${t} PROPERTIES FIXTURES_REQUIRED rtsp_fuzz LABELS "fuzz;rtsp" TIMEOUT 180
                         RESOURCE_LOCK rtsp_fuzz_cpu
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endforeach()
endif()
