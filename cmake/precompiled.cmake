# Precompiled headers: the standard library, fmt and the JSON library are most
# of what every source file of the engine parses, and GoogleTest besides in the
# test programs. Each target gets its own (targets differ in their definitions).
set(ZELVIK_COMMON_PCH
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <string> <string_view> <system_error> <thread>
  <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(ZELVIK_TEST_PCH ${ZELVIK_COMMON_PCH} <gtest/gtest.h> <gmock/gmock.h>)

option(ZELVIK_PCH "Use precompiled headers" ON)

function(zelvik_precompile target)
  if(ZELVIK_PCH)
    target_precompile_headers(${target} PRIVATE ${ZELVIK_COMMON_PCH})
  endif()
endfunction()

# The test programs share the test support library's: they build with its
# flags, and their own extra definitions do not appear in these headers.
function(zelvik_precompile_test target)
  if(NOT ZELVIK_PCH)
    return()
  endif()
  if(target STREQUAL "zelvik_test_support")
    target_precompile_headers(${target} PRIVATE ${ZELVIK_TEST_PCH})
  else()
    target_precompile_headers(${target} REUSE_FROM zelvik_test_support)
  endif()
endfunction()
