# Cross build for 64-bit Windows with mingw-w64: same sources and tests as the
# 32-bit build, and it keeps the code honest about handle and pointer widths.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SFX_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
