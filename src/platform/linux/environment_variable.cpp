/*
 * Copies an environment variable's value out, keeping unset apart from empty.
 */
#include "platform/environment_variable.hpp"

#include <cstdlib>

namespace zelvik::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // A later setenv may invalidate getenv's pointer.
  return std::string(value);
}

}  // namespace zelvik::platform
