# Shared part of the two mingw-w64 toolchain files. The posix thread model
# (GoogleTest needs std::mutex); the stub links no runtime, so it is unaffected.
set(CMAKE_C_COMPILER   ${SFX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SFX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${SFX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every Windows program of the build (test programs included) runs under Wine
# through this wrapper, which owns the prefix, the X server and the locale.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
