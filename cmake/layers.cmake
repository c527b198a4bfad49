# One static library per layer, made from every source file under its folders
# (less the EXCLUDE files, given relative to src/, and the other system's
# platform folder: platform/linux/ or platform/windows/; on Linux also the
# Windows program's app/windows/). A layer with no
# sources yet is an interface library, so the layers above can already name
# it. PRECOMPILE gives the layer the common precompiled header
# (cmake/precompiled.cmake).
function(zelvik_layer name)
  cmake_parse_arguments(L "PRECOMPILE" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${dir}/*.c")
    list(APPEND sources ${found})
  endforeach()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/src/platform/linux/")
  else()
    list(FILTER sources EXCLUDE REGEX "/src/(platform|app)/windows/")
  endif()
  foreach(skip IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/src/${skip}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    if(L_PRECOMPILE)
      zelvik_precompile(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
