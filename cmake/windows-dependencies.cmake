# The Windows build's libraries, cross-built by scripts/windows-deps into
# ZELVIK_WINDOWS_DEPS (set by cmake/mingw-w64.cmake), as imported targets of
# the same names the Linux build gets from pkg-config.
set(deps "${ZELVIK_WINDOWS_DEPS}")
# Each archive is a target of its own that names what it needs (the next
# archive of the list, then SYSTEM): the static link reads the line in order,
# so CMake must put curl before OpenSSL, libssl before libcrypto, wherever
# else those appear on a program's line.
function(zelvik_windows_library name)
  cmake_parse_arguments(L "" "" "LIBS;SYSTEM;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(needs "${L_SYSTEM}")
  set(archives)
  list(REVERSE L_LIBS)
  foreach(lib IN LISTS L_LIBS)
    set(archive "zelvik_windows_lib_${lib}")
    add_library(${archive} STATIC IMPORTED GLOBAL)
    set_target_properties(${archive} PROPERTIES
      IMPORTED_LOCATION "${deps}/lib/lib${lib}.a"
      INTERFACE_LINK_LIBRARIES "${needs}")
    set(needs "${archive};${L_SYSTEM}")
    list(PREPEND archives ${archive})
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include"
    INTERFACE_LINK_LIBRARIES "${archives};${L_SYSTEM}"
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
zelvik_windows_library(PkgConfig::BROTLI LIBS brotlidec-static brotlicommon-static)
# The tests' loopback servers (GoogleTest is found by its own CMake package).
zelvik_windows_library(PkgConfig::HTTPLIB DEFINES CPPHTTPLIB_OPENSSL_SUPPORT
  SYSTEM PkgConfig::OPENSSL ws2_32 crypt32 cryptui)

# Microsoft's WebView2 SDK (the NuGet package, restored by scripts/webview2-sdk
# into the same cache): the COM declarations of the web view and the x64
# loader library that the program carries. The SDK's folder is a system one
# (-isystem, as every imported target's): its MSVC pragmas are unknown to g++ and would stop -Werror.
include("${CMAKE_CURRENT_LIST_DIR}/folder-from-script.cmake")
if(NOT ZELVIK_WEBVIEW2_SDK)
  zelvik_folder_from_script(ZELVIK_WEBVIEW2_SDK webview2-sdk "The WebView2 SDK package")
endif()
set(ZELVIK_WEBVIEW2_LOADER "${ZELVIK_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll")
set(ZELVIK_WEBVIEW2_LICENSE "${ZELVIK_WEBVIEW2_SDK}/LICENSE.txt")
add_library(WebView2::SDK INTERFACE IMPORTED GLOBAL)
set_target_properties(WebView2::SDK PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/cmake/webview2;${ZELVIK_WEBVIEW2_SDK}/build/native/include"
  INTERFACE_LINK_LIBRARIES "ole32;oleaut32;user32;gdi32;shlwapi")
