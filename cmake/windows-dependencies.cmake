# The Windows build's libraries, cross-built by scripts/windows-deps into
# ZELVIK_WINDOWS_DEPS (set by cmake/mingw-w64.cmake), as imported targets of
# the same names the Linux build gets from pkg-config.
set(deps "${ZELVIK_WINDOWS_DEPS}")
# A library with archives is an imported static library (its first archive),
# so that what it needs always follows it on a link line, whatever else
# named those first; one without (headers alone) is an interface.
function(zelvik_windows_library name)
  cmake_parse_arguments(L "" "" "LIBS;SYSTEM;DEFINES" ${ARGN})
  set(files)
  foreach(lib IN LISTS L_LIBS)
    list(APPEND files "${deps}/lib/lib${lib}.a")
  endforeach()
  if(files)
    add_library(${name} STATIC IMPORTED GLOBAL)
    list(POP_FRONT files location)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${location}")
  else()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${files};${L_SYSTEM}"
    INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}")
endfunction()

zelvik_windows_library(PkgConfig::ZLIB LIBS z)
zelvik_windows_library(PkgConfig::FMT LIBS fmt)
zelvik_windows_library(PkgConfig::OPENSSL LIBS ssl crypto SYSTEM ws2_32 crypt32 bcrypt advapi32 user32)
zelvik_windows_library(PkgConfig::NGHTTP2 LIBS nghttp2 DEFINES NGHTTP2_STATICLIB SYSTEM ws2_32)
zelvik_windows_library(PkgConfig::CURL LIBS curl DEFINES CURL_STATICLIB
  SYSTEM PkgConfig::NGHTTP2 PkgConfig::OPENSSL PkgConfig::ZLIB ws2_32 crypt32 bcrypt advapi32 gdi32)
zelvik_windows_library(PkgConfig::LIBZIP LIBS zip SYSTEM PkgConfig::ZLIB bcrypt advapi32)
zelvik_windows_library(PkgConfig::LIBARCHIVE LIBS archive_static DEFINES LIBARCHIVE_STATIC
  SYSTEM PkgConfig::ZLIB bcrypt advapi32)
zelvik_windows_library(nlohmann_json::nlohmann_json)
# The tests' loopback servers (GoogleTest is found by its own CMake package).
zelvik_windows_library(PkgConfig::HTTPLIB DEFINES CPPHTTPLIB_OPENSSL_SUPPORT
  SYSTEM PkgConfig::OPENSSL ws2_32 crypt32 cryptui)
