# Every outside library the program links, found once, as imported targets.
if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/windows-dependencies.cmake")
  return()
endif()
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
find_package(nlohmann_json 3.10 REQUIRED)
# GIO: the desktop's default handlers, program start-up and the session bus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The Secret Service (the desktop keyring) that protects the vault key.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# gzip streams of tar.gz archives, read with their checks (libarchive skips them)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
