# Helpers for the programs built beside the stub: the unit tests, the fuzzers
# and the benchmark.

# Generates DIR/string_table.inc, the string table of the recording user
# interface, from the resource script itself: the German one, the default.
function(sfx_string_table dir)
  add_custom_command(OUTPUT ${dir}/string_table.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/rc_strings.py
            ${CMAKE_SOURCE_DIR}/res/german.rc ${dir}/string_table.inc
    DEPENDS ${CMAKE_SOURCE_DIR}/res/german.rc ${CMAKE_SOURCE_DIR}/tools/rc_strings.py)
endfunction()
