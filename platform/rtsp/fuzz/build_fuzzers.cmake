# cmake -DSRC=<fuzz folder> -DOUT=<build folder> -P build_fuzzers.cmake
# Configures the fuzz project with clang and builds it; fresh corpus folders seeded from the sources.
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${OUT} -G Ninja -DCMAKE_CXX_COMPILER=${CLANGXX}
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUT} -j 1 RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
foreach(t sdp rtsp_response interleaved depacketizers)
  file(REMOVE_RECURSE ${OUT}/corpus_${t})
  file(COPY ${SRC}/seeds/${t}/ DESTINATION ${OUT}/corpus_${t})
endforeach()
