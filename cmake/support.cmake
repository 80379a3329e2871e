# Helpers for the programs built beside the stub: the unit tests, the fuzzers
# and the benchmark.

# Generates DIR/string_table.inc, the string table of the recording user
# interface, from the resource script itself.
function(sfx_string_table dir)
  add_custom_command(OUTPUT ${dir}/string_table.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/rc_strings.py
            ${CMAKE_SOURCE_DIR}/res/sfx.rc ${dir}/string_table.inc
    DEPENDS ${CMAKE_SOURCE_DIR}/res/sfx.rc ${CMAKE_SOURCE_DIR}/tools/rc_strings.py)
endfunction()

# The engine's sources as full paths in VAR, without the platform's open-file
# layer: for programs that put a file layer of their own under the engine.
function(sfx_core_without_files var)
  set(sources ${CORE_SOURCES})
  list(FILTER sources EXCLUDE REGEX "platform/[a-z0-9]+/files_[a-z0-9]+[.]cpp$")
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/)
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
