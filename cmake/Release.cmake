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

# Code signing by scripts/release (see packaging/sign), when not given in the environment:
# paths only, so that no password is ever kept in the cache.
if(QN_RELEASE)
  set(QN_SIGN_PKCS12 "" CACHE FILEPATH "Code-signing certificate and key, PKCS#12")
  set(QN_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of the key")
  set(QN_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate chain (instead of PKCS#12)")
  set(QN_SIGN_KEY "" CACHE FILEPATH "Private key of QN_SIGN_CERT")
  set(QN_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service (optional)")
endif()
