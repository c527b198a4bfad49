# The system libraries the Windows programs import that are not the system's
# known DLLs (those the loader takes from System32 whatever the search
# order): imported late (delay-load import libraries made here from MinGW's
# own), so that they load only after the program's start has limited the
# search to System32 (SetDefaultDllDirectories), never from a file of the
# same name beside the program. A program takes these in place of MinGW's
# through zelvik_delay_imports().
set(ZELVIK_DELAY_IMPORTS dwmapi dbghelp bcrypt crypt32)
set(ZELVIK_DELAY_IMPORT_DIR "${PROJECT_BINARY_DIR}/delay-imports")
find_program(ZELVIK_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
file(MAKE_DIRECTORY "${ZELVIK_DELAY_IMPORT_DIR}")
foreach(name IN LISTS ZELVIK_DELAY_IMPORTS)
  find_library(ZELVIK_IMPORT_LIBRARY_${name} NAMES ${name} REQUIRED)
  set(delay_library "${ZELVIK_DELAY_IMPORT_DIR}/lib${name}.a")
  if(NOT EXISTS "${delay_library}" OR "${ZELVIK_IMPORT_LIBRARY_${name}}" IS_NEWER_THAN "${delay_library}")
    execute_process(COMMAND "${CMAKE_NM}" "${ZELVIK_IMPORT_LIBRARY_${name}}" OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(JOIN imports "\n" exports)
    file(WRITE "${ZELVIK_DELAY_IMPORT_DIR}/${name}.def" "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND "${ZELVIK_DLLTOOL}" --input-def "${ZELVIK_DELAY_IMPORT_DIR}/${name}.def"
                            --dllname "${name}.dll" --output-delaylib "${delay_library}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# The program's `-l<name>` of these finds the delay-load library first (the
# folder named from the project, not from a variable of the caller's scope).
function(zelvik_delay_imports target)
  target_link_directories(${target} BEFORE PRIVATE "${PROJECT_BINARY_DIR}/delay-imports")
endfunction()
