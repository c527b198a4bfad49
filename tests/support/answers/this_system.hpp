#pragma once
#include <string>
#include <string_view>

namespace zelvik::test {

// The tests' texts name Linux as this system and Windows as the other one. On
// Windows the two words trade places, so such a text stays true there.
inline std::string as_on_this_system(std::string text) {
#ifdef _WIN32
  constexpr std::string_view kHere = "linux", kOther = "windows";
  std::string swapped;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, kHere.size(), kHere) == 0) {
      swapped += kOther;
      i += kHere.size();
    } else if (text.compare(i, kOther.size(), kOther) == 0) {
      swapped += kHere;
      i += kOther.size();
    } else {
      swapped += text[i++];
    }
  }
  return swapped;
#else
  return text;
#endif
}

}  // namespace zelvik::test
