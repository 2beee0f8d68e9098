# Compiler settings shared by every target of the project. -Wnon-virtual-dtor is left
# out: COM objects implement interfaces whose lifetime is Release(), never delete;
# -Wdelete-non-virtual-dtor (in -Wall) still catches a delete through a base.
add_library(qn_settings INTERFACE)
target_compile_options(qn_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  -Werror)

if(QN_WINDOWS)
  target_compile_definitions(qn_settings INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  # Statically linked: the executables need nothing but Windows' own DLLs.
  target_link_options(qn_settings INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(QN_SANITIZE AND NOT QN_WINDOWS)
  target_compile_options(qn_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qn_settings INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz build instruments every library for libFuzzer's coverage; the fuzz targets
# link libFuzzer itself (tests/fuzz).
if(QN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QN_FUZZ needs clang (libFuzzer): use the preset \"fuzz\".")
  endif()
  target_compile_options(qn_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(qn_settings INTERFACE -fsanitize=address,undefined)
endif()

# GCC 12 reports -Wrestrict for plain std::string/u16string concatenation at -O2
# (GCC bugs 105329 and 105651); the warning is wrong there, so it is off for GCC 12.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qn_settings INTERFACE -Wno-restrict)
endif()
