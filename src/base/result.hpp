#pragma once
#include <expected>
#include <string>

namespace zelvik {

// A value, or the one Russian sentence that tells the player what went wrong.
template <class T>
using Result = std::expected<T, std::string>;

// Success, or the player's sentence.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace zelvik
