#pragma once
#include <expected>
#include <string>

namespace zelvik::test {

// The text of a failed result, or a line saying it succeeded: compared in
// one step, a result that unexpectedly succeeded fails the check instead of
// ending the test program.
template <class T>
std::string failure_text(const std::expected<T, std::string>& result) {
  if (result.has_value()) return "(no failure: it succeeded)";
  return result.error();
}

}  // namespace zelvik::test
