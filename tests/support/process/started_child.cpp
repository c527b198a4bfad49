/*
 * Unwraps the result of a spawn: a started child is moved out to the caller, a failure becomes an
 * exception carrying the system's error text.
 */
#include "support/process/started_child.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/core/fs/io_error.hpp"

namespace zelvik::test {

platform::ChildProcess started_child(const platform::ChildSpec& spec) {
  auto child = platform::ChildProcess::spawn(spec);
  if (!child) {
    throw std::runtime_error(
        fmt::format("could not start {}: {}", path_text(spec.program), system_error_text(child.error())));
  }
  return std::move(*child);
}

}  // namespace zelvik::test
