# Cross-compiles 32-bit Windows executables with mingw-w64: what ships.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
