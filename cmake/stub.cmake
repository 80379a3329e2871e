# The shipping stub: no C or C++ runtime, entry point program_main, imports
# from a few system DLLs only (tools/check_stub.sh lists them). The post-build check fails the build when a
# runtime import, a foreign DLL or the bytes 50 4B sneak into the file, or the load configuration is missing.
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
  set(STUB_LOAD_CONFIG __load_config_used)   # the link map shows it as _load_config_used
else()
  set(STUB_ENTRY program_main)
  set(STUB_LOAD_CONFIG _load_config_used)
endif()

# What the resource script res/sfx.rc takes in besides itself.
set(SFX_RESOURCE_FILES ${CMAKE_SOURCE_DIR}/res/german.rc ${CMAKE_SOURCE_DIR}/res/english.rc
  ${CMAKE_SOURCE_DIR}/res/sfx.ico ${CMAKE_SOURCE_DIR}/res/white.bmp ${CMAKE_SOURCE_DIR}/res/sfx.manifest
  ${CMAKE_SOURCE_DIR}/res/resource.h)

# The stubs: the entry point and the compiler's own helpers (app/ and
# platform/win32/), the resources, and the layer libraries (sfx_app and all
# below it). Two of them per build, alike but for the manifest's execution
# level: sfx (asInvoker) and sfx_admin (requireAdministrator: Windows asks
# for an administrator's consent before it starts).
function(sfx_stub_target name)
  add_executable(${name} WIN32 app/program_main.cpp app/load_config.cpp platform/win32/builtins.cpp res/sfx.rc)
  sfx_layer_includes(${name} app)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${STUB_COMPILE_OPTIONS}>)
  # The load configuration record (app/load_config.cpp) is kept although
  # nothing refers to it, and the link map tells where it landed: the
  # linker does not point the PE header at it, tools/set_load_config.py does.
  set(link_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  target_link_options(${name} PRIVATE
    -nostdlib -Wl,--entry=${STUB_ENTRY} -Wl,--subsystem,windows -Wl,--gc-sections
    -Wl,--undefined=${STUB_LOAD_CONFIG} -Wl,-Map=${link_map}
    -Wl,--no-insert-timestamp -s)
  # libgcc only for compiler helpers (64-bit division, stack probes).
  target_link_libraries(${name} PRIVATE sfx_app kernel32 user32 gdi32 shell32 advapi32 comctl32 gcc)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/set_load_config.py $<TARGET_FILE:${name}> ${link_map}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/check_stub.sh $<TARGET_FILE:${name}> ${SFX_MINGW_PREFIX}-objdump
    VERBATIM)
endfunction()

function(sfx_stub_executable)
  # The elevated stub's manifest is the shipping one with the other level,
  # written into the build (res/sfx.rc takes it with SFX_ELEVATED).
  set(source ${CMAKE_SOURCE_DIR}/res/sfx.manifest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} manifest)
  string(REPLACE "level=\"asInvoker\"" "level=\"requireAdministrator\"" elevated "${manifest}")
  if(elevated STREQUAL manifest)
    message(FATAL_ERROR "res/sfx.manifest names no asInvoker level to replace")
  endif()
  set(elevated_dir ${CMAKE_BINARY_DIR}/elevated)
  file(CONFIGURE OUTPUT ${elevated_dir}/sfx_admin.manifest CONTENT "${elevated}" @ONLY)

  sfx_stub_target(sfx)
  sfx_stub_target(sfx_admin)
  target_compile_definitions(sfx_admin PRIVATE $<$<COMPILE_LANGUAGE:RC>:SFX_ELEVATED>)
  target_include_directories(sfx_admin PRIVATE $<$<COMPILE_LANGUAGE:RC>:${elevated_dir}>)
  set_source_files_properties(res/sfx.rc PROPERTIES
    OBJECT_DEPENDS "${SFX_RESOURCE_FILES};${elevated_dir}/sfx_admin.manifest")
endfunction()
