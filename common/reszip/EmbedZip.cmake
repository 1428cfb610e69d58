# trelo_embed_zip(TARGET t SYMBOL name ZIP_OUTPUT var FILES f1 [f2 ...] [BASE dir])
# Zips the files at build time with Info-ZIP zip (deflated, names relative to BASE,
# or bare names without BASE) and compiles the archive into target t as
#   extern const reszip::EmbeddedZip name;   (declare it in the target's code)
# The archive's path in the build folder is returned in var (tests compare with it).
find_program(TRELO_ZIP_PROGRAM zip REQUIRED)
set(TRELO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake CACHE INTERNAL "writes bytes as a C++ array")

function(trelo_embed_zip)
  cmake_parse_arguments(E "" "TARGET;SYMBOL;ZIP_OUTPUT;BASE" "FILES" ${ARGN})
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/${E_SYMBOL}.zip)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${E_SYMBOL}.cpp)
  if(E_BASE)
    set(names)
    foreach(f IN LISTS E_FILES)
      file(RELATIVE_PATH rel ${E_BASE} ${f})
      list(APPEND names ${rel})
    endforeach()
    set(zip_cmd ${CMAKE_COMMAND} -E chdir ${E_BASE} ${TRELO_ZIP_PROGRAM} -q -X -9 ${zip} ${names})
  else()
    set(zip_cmd ${TRELO_ZIP_PROGRAM} -q -X -j -9 ${zip} ${E_FILES})
  endif()
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${zip_cmd}
    DEPENDS ${E_FILES}
    COMMENT "Zipping ${E_SYMBOL}"
    VERBATIM)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${zip} -DOUT=${cpp} -DSYMBOL=${E_SYMBOL} -P ${TRELO_EMBED_SCRIPT}
    DEPENDS ${zip} ${TRELO_EMBED_SCRIPT}
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${cpp})
  if(E_ZIP_OUTPUT)
    set(${E_ZIP_OUTPUT} ${zip} PARENT_SCOPE)
  endif()
endfunction()
