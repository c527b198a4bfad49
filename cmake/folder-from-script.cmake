# A folder that a setup script of scripts/ makes once per machine and names on
# the last line of its output, put in the cache. The toolchain file uses it
# before project() and again in every try_compile project, so it needs nothing
# a project sets.
#   zelvik_folder_from_script(<variable> <script> <description> [FORCE])
include_guard(GLOBAL)

function(zelvik_folder_from_script variable script description)
  cmake_parse_arguments(PARSE_ARGV 3 folder "FORCE" "" "")
  execute_process(COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/${script}"
    OUTPUT_VARIABLE output RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/${script} failed")
  endif()
  string(REGEX REPLACE ".*\n" "" output "${output}")
  set(force)
  if(folder_FORCE)
    set(force FORCE)
  endif()
  set(${variable} "${output}" CACHE PATH "${description} (scripts/${script})" ${force})
endfunction()
