# What the release build (preset release-x86, scripts/release) adds to every target: small
# and reproducible executables. Two builds of one commit in different folders give the
# same bytes: no time stamp in the PE header, no build folder in the code, and sections
# nothing refers to are dropped before the symbols are stripped.
option(QN_RELEASE "Small, stripped, reproducible executables (the release build)" OFF)
option(QN_PROGRAMS_ONLY "Build only qn_Mondrel and qn_Mondrel_config: no tests or tools" OFF)

if(QN_RELEASE)
  if(NOT QN_WINDOWS)
    message(FATAL_ERROR "QN_RELEASE is for the Windows builds")
  endif()
  target_compile_options(qn_settings INTERFACE
    -ffunction-sections -fdata-sections
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
  target_link_options(qn_settings INTERFACE
    -s -Wl,--gc-sections -Wl,--no-insert-timestamp)
endif()
