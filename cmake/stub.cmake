# The shipping stub: no C or C++ runtime, entry point program_main, imports
# from a few system DLLs only (tools/check_stub.sh lists them). The post-build check fails the build when a
# runtime import, a foreign DLL or the bytes 50 4B sneak into the file.
set(STUB_COMPILE_OPTIONS
  -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  # Keeps gcc from turning our own fill and copy loops into memset/memcpy calls.
  -fno-tree-loop-distribute-patterns
  -ffunction-sections -fno-ident)
# (no -fdata-sections: with it, mingw gcc stores zero-filled statics in the
# file as .data instead of leaving them to .bss)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(STUB_ENTRY _program_main)   # 32-bit C names carry a leading underscore
else()
  set(STUB_ENTRY program_main)
endif()

# What the resource script res/sfx.rc takes in besides itself.
set(SFX_RESOURCE_FILES ${CMAKE_SOURCE_DIR}/res/german.rc ${CMAKE_SOURCE_DIR}/res/english.rc
  ${CMAKE_SOURCE_DIR}/res/sfx.ico ${CMAKE_SOURCE_DIR}/res/white.bmp ${CMAKE_SOURCE_DIR}/res/sfx.manifest
  ${CMAKE_SOURCE_DIR}/res/resource.h)

# The stub: the entry point and the compiler's own helpers (app/ and
# platform/win32/), the resources, and the layer libraries (sfx_app and all
# below it).
function(sfx_stub_executable)
  add_executable(sfx WIN32 app/program_main.cpp platform/win32/builtins.cpp res/sfx.rc)
  sfx_layer_includes(sfx app)
  target_compile_options(sfx PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${STUB_COMPILE_OPTIONS}>)
  target_link_options(sfx PRIVATE
    -nostdlib -Wl,--entry=${STUB_ENTRY} -Wl,--subsystem,windows -Wl,--gc-sections
    -Wl,--no-insert-timestamp -s)
  # libgcc only for compiler helpers (64-bit division, stack probes).
  target_link_libraries(sfx PRIVATE sfx_app kernel32 user32 gdi32 shell32 advapi32 comctl32 gcc)
  set_source_files_properties(res/sfx.rc PROPERTIES OBJECT_DEPENDS "${SFX_RESOURCE_FILES}")

  add_custom_command(TARGET sfx POST_BUILD
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check_stub.sh $<TARGET_FILE:sfx> ${SFX_MINGW_PREFIX}-objdump
    VERBATIM)
endfunction()
