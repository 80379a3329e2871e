# The program's layers and the one direction in which they may depend on
# each other:
#
#   app -> script -> engine -> codec -> platform        packer -> engine, codec, platform
#
# (res, the resource script's header, belongs to app.) Each layer is a
# library of its own whose sources see, through an include folder made for
# it in the build tree, only the folders of its own layer and of the layers
# below it: a file that includes a header of a layer above its own does not
# compile. Tests, fuzzers and benchmarks see the whole tree.

set(SFX_LAYER_SEES_platform platform)
set(SFX_LAYER_SEES_codec codec platform)
set(SFX_LAYER_SEES_engine engine codec platform)
set(SFX_LAYER_SEES_script script engine codec platform)
set(SFX_LAYER_SEES_app app res script engine codec platform)
set(SFX_LAYER_SEES_packer packer engine codec platform)

set(PLATFORM_SOURCES platform/common/mem_text.cpp platform/common/streams.cpp platform/common/tree_removal.cpp)
if(WIN32)
  list(APPEND PLATFORM_SOURCES platform/win32/platform_win32.cpp platform/win32/files_win32.cpp
    platform/win32/wide_path.cpp platform/win32/crypto_win32.cpp)
else()
  list(APPEND PLATFORM_SOURCES platform/posix/platform_posix.cpp platform/posix/files_posix.cpp
    platform/posix/code_pages.cpp platform/posix/crypto_posix.cpp)
  # The native build's cryptography (platform/posix/crypto_posix.cpp).
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
set(CODEC_SOURCES
  codec/bcj_x86.cpp
  codec/crc32.cpp
  codec/inflate.cpp
  codec/inflate_bytes.cpp
  codec/inflate_fast.cpp
  codec/inflate_tables.cpp
  codec/lzma2_decoder.cpp
  codec/lzma_decoder.cpp
  codec/lzma_io.cpp
  codec/lzma_stream.cpp
  codec/lzma_window.cpp
  codec/winzip_aes.cpp
  codec/xz_check.cpp
  codec/xz_decoder.cpp)
set(ENGINE_SOURCES
  engine/archive.cpp
  engine/directory_walk.cpp
  engine/end_record.cpp
  engine/entry_name.cpp
  engine/extra_field.cpp
  engine/extract.cpp
  engine/extract_context.cpp
  engine/input.cpp
  engine/member_cipher.cpp
  engine/member_inflate.cpp
  engine/member_lzma.cpp
  engine/member_writer.cpp
  engine/output_path.cpp
  engine/password.cpp
  engine/signature.cpp
  engine/signed_bound.cpp
  engine/zone_mark.cpp)
# The comment reader and the interpreter reach the system only through the
# platform, so that they are built and fuzzed natively too; the rest of the
# script layer is Windows only.
set(SCRIPT_SOURCES
  script/comment_reader.cpp
  script/script_interpreter.cpp)
set(SCRIPT_WINDOWS_SOURCES
  script/program_values.cpp
  script/setup_launch.cpp)
# Without program_main.cpp, the stub's entry point, which only the stub has.
set(APP_SOURCES
  app/command_line.cpp
  app/engine_messages.cpp
  app/folders.cpp
  app/language.cpp
  app/main_dialog.cpp
  app/progress_list.cpp
  app/prompts.cpp
  app/run_progress.cpp
  app/script_presets.cpp
  app/text_ring.cpp
  app/wide_text.cpp)

# The include folder of a layer: one link per folder the layer may see, made
# afresh once per configuration.
function(sfx_layer_view layer out_var)
  set(view ${CMAKE_BINARY_DIR}/layer-includes/${layer})
  get_property(made GLOBAL PROPERTY SFX_LAYER_VIEW_${layer})
  if(NOT made)
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(folder IN LISTS SFX_LAYER_SEES_${layer})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endforeach()
    set_property(GLOBAL PROPERTY SFX_LAYER_VIEW_${layer} TRUE)
  endif()
  set(${out_var} ${view} PARENT_SCOPE)
endfunction()

# Compiles target's sources as sources of layer: they see only what the layer may.
function(sfx_layer_includes target layer)
  sfx_layer_view(${layer} view)
  target_include_directories(${target} PRIVATE ${view})
endfunction()

# Tests, fuzzers and benchmarks see the whole tree: headers by their path
# from the repository's top.
function(sfx_sees_everything target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# The layer libraries PREFIX_platform, PREFIX_codec, PREFIX_engine,
# PREFIX_script and, in the Windows builds, PREFIX_app, each linked to the
# one below it. The app library is a set of objects that a program takes whole:
# it implements the engine's seam to the user interface, which the engine
# calls from below, so none of its objects may be left out of a link. OPTIONS: compile options for all of them. WITHOUT_FILES leaves the
# platform's open-file half out, for programs that bring a file layer of
# their own. PLATFORM_OPTIONS: further compile options for the platform
# layer alone. Consumers include headers by their path from the repository's
# top (PUBLIC), as the tests do.
function(sfx_layer_libraries prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WITHOUT_FILES" "" "OPTIONS;PLATFORM_OPTIONS")
  set(platform_sources ${PLATFORM_SOURCES})
  if(arg_WITHOUT_FILES)
    list(FILTER platform_sources EXCLUDE REGEX "platform/[a-z0-9]+/files_[a-z0-9]+[.]cpp$")
  endif()
  set(layers platform codec engine script)
  set(sources_platform ${platform_sources})
  set(sources_codec ${CODEC_SOURCES})
  set(sources_engine ${ENGINE_SOURCES})
  set(sources_script ${SCRIPT_SOURCES})
  if(WIN32)
    list(APPEND layers app)
    list(APPEND sources_script ${SCRIPT_WINDOWS_SOURCES})
    set(sources_app ${APP_SOURCES})
  endif()
  set(below)
  foreach(layer IN LISTS layers)
    list(TRANSFORM sources_${layer} PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
    set(target ${prefix}_${layer})
    if(layer STREQUAL "app")
      add_library(${target} OBJECT ${paths})
    else()
      add_library(${target} STATIC ${paths})
    endif()
    sfx_layer_includes(${target} ${layer})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${arg_OPTIONS}>)
    if(layer STREQUAL "platform" AND arg_PLATFORM_OPTIONS)
      target_compile_options(${target} PRIVATE ${arg_PLATFORM_OPTIONS})
    endif()
    if(below)
      target_link_libraries(${target} PUBLIC ${below})
    endif()
    set(below ${target})
  endforeach()
  if(WIN32)
    # libgcc for the compiler's helpers (stack probes, 64-bit division), after
    # every layer on the link line. No bcrypt: platform/win32/crypto_win32.cpp
    # loads CNG from the system folder when it is first needed.
    target_link_libraries(${prefix}_platform PUBLIC kernel32 gcc)
    target_link_libraries(${prefix}_script PUBLIC user32 advapi32 shell32 gdi32)
    target_link_libraries(${prefix}_app PUBLIC user32 gdi32 shell32 comctl32)
  else()
    target_link_libraries(${prefix}_platform PUBLIC OpenSSL::Crypto)
  endif()
endfunction()
