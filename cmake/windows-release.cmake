# The Windows program file's own resources (its identity, the manifest, the
# icon) and the release file players download, made from the program.
find_program(NODE node REQUIRED)
set(ZELVIK_WINDOWS_RESOURCES "${CMAKE_BINARY_DIR}/windows-resources")
set(ZELVIK_ICON_FILE "${ZELVIK_WINDOWS_RESOURCES}/icon.ico")
set(ZELVIK_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/src/app/windows/zelvik-launcher.manifest")
set(ZELVIK_RESOURCE_SCRIPT "${ZELVIK_WINDOWS_RESOURCES}/zelvik-launcher.rc")
configure_file("${PROJECT_SOURCE_DIR}/src/app/windows/zelvik-launcher.rc.in" "${ZELVIK_RESOURCE_SCRIPT}" @ONLY)
add_custom_command(
  OUTPUT "${ZELVIK_ICON_FILE}"
  COMMAND "${NODE}" "${PROJECT_SOURCE_DIR}/ui/build/app-icon-ico.mjs" "${ZELVIK_ICON_FILE}"
  DEPENDS "${PROJECT_SOURCE_DIR}/ui/build/app-icon-ico.mjs" "${PROJECT_SOURCE_DIR}/ui/build/logo-png.mjs"
          "${PROJECT_SOURCE_DIR}/ui/src/art/logo-badge.svg"
  COMMENT "Drawing the program file's icon"
  VERBATIM)
add_custom_target(zelvik_windows_icon DEPENDS "${ZELVIK_ICON_FILE}")

# Gives a Windows program the resources of the players' program file.
function(zelvik_windows_resources target)
  target_sources(${target} PRIVATE "${ZELVIK_RESOURCE_SCRIPT}")
  set_source_files_properties("${ZELVIK_RESOURCE_SCRIPT}" TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${ZELVIK_ICON_FILE};${ZELVIK_MANIFEST_FILE}")
  add_dependencies(${target} zelvik_windows_icon)
endfunction()

# The licences of what is linked into the program, as Debian ships them with
# the packages whose sources scripts/windows-deps builds (and the compiler's
# runtime, linked in whole): one text per part beside the release file.
set(ZELVIK_WINDOWS_LICENSES
  "mingw-w64-runtime|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
  "gcc-runtime-libstdc++|/usr/share/doc/gcc-mingw-w64-base/copyright"
  "curl|/usr/share/doc/libcurl4-openssl-dev/copyright"
  "openssl|/usr/share/doc/libssl-dev/copyright"
  "openssl-apache-2.0|/usr/share/common-licenses/Apache-2.0"
  "zlib|/usr/share/doc/zlib1g-dev/copyright"
  "libzip|/usr/share/doc/libzip-dev/copyright"
  "libarchive|/usr/share/doc/libarchive-dev/copyright"
  "fmt|/usr/share/doc/libfmt-dev/copyright"
  "nlohmann-json|/usr/share/doc/nlohmann-json3-dev/copyright"
  "nghttp2|/usr/share/doc/libnghttp2-14/copyright"
  "brotli|/usr/share/doc/libbrotli-dev/copyright")

# The release: zelvik-launcher-<version>-windows-x86_64.exe in release/ of the
# build folder, the program without its symbol table, and licenses/ beside it.
set(ZELVIK_RELEASE_DIR "${CMAKE_BINARY_DIR}/release")
set(ZELVIK_RELEASE_FILE "${ZELVIK_RELEASE_DIR}/zelvik-launcher-${PROJECT_VERSION}-windows-x86_64.exe")
function(zelvik_windows_release program)
  set(release_dir "${ZELVIK_RELEASE_DIR}")
  set(release_file "${ZELVIK_RELEASE_FILE}")
  set(copies)
  set(outputs "${release_file}")
  foreach(entry IN LISTS ZELVIK_WINDOWS_LICENSES ITEMS ${ARGN})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    list(APPEND copies COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${release_dir}/licenses/${name}.txt")
    list(APPEND outputs "${release_dir}/licenses/${name}.txt")
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${release_dir}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${release_dir}/licenses"
    COMMAND "${CMAKE_STRIP}" --strip-all -o "${release_file}" "$<TARGET_FILE:${program}>"
    ${copies}
    DEPENDS ${program}
    COMMENT "Making ${release_file}"
    VERBATIM)
  add_custom_target(windows_release DEPENDS ${outputs})
endfunction()

