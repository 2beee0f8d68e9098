# Cross-compiles 64-bit Windows executables with mingw-w64. Not what ships: the test lane
# that runs natively under wine64 where i386 code is emulated.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QN_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
