cmake_minimum_required(VERSION 3.25)
# Compiles small sources against the guard (cmake -P, with COMPILER, GUARD
# and WORK set): every narrow way of making a path must be refused as a
# deleted function, the literal and wide ways must still compile. A case's
# statements are parted by "|" (a ";" would part the list).
set(allowed
  "auto p = d / \"mods\" / L\"x\"| p += \".jar\"| p.replace_extension(\".zip\")| return p == \"a\" ? d : p|"
  "std::filesystem::path q(\"a\")| q = \"b\"| q /= \"c\"| q += '.'| return q|"
  "return std::filesystem::path(std::wstring(L\"\\u0417\"))|")
set(refused
  "std::string s| return d / s|"
  "std::string s| return std::filesystem::path(s)|"
  "std::string_view s| return s|"
  "const char* s = \"\"| return d / s|"
  "std::string s| return std::filesystem::path(s.c_str())|"
  "std::string s| auto p = d| p += s| return p|"
  "std::string s| auto p = d| p = s| return p|"
  "std::string s| auto p = d| p.concat(s)| return p|"
  "std::string s| auto p = d| p.append(s)| return p|"
  "std::string s| return d == s ? d : d|"
  "std::string s| auto p = d| p.replace_filename(s)| return p|"
  "std::string s| (void)std::filesystem::exists(s)| return d|"
  "std::string s| return std::filesystem::path(s.begin(), s.end())|"
  "const std::string s| return std::filesystem::path(s.cbegin(), s.cend())|")

set(failures 0)
set(index 0)
foreach(kind allowed refused)
  foreach(body IN LISTS ${kind})
    math(EXPR index "${index} + 1")
    string(REPLACE "|" ";" code "${body}")
    set(source "${WORK}/probe_${index}.cpp")
    file(WRITE "${source}" "#include <filesystem>\n#include <string>\n#include <string_view>\n"
      "std::filesystem::path probe(const std::filesystem::path& d) { ${code} }\n")
    execute_process(COMMAND "${COMPILER}" -std=c++23 -fsyntax-only -isystem "${GUARD}" "${source}"
      RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    if(kind STREQUAL "allowed" AND NOT status EQUAL 0)
      message(SEND_ERROR "refused, but allowed: ${code}\n${errors}")
      math(EXPR failures "${failures} + 1")
    elseif(kind STREQUAL "refused" AND (status EQUAL 0 OR NOT errors MATCHES "use of deleted function"))
      message(SEND_ERROR "not refused as a deleted function: ${code}\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went the wrong way")
endif()
