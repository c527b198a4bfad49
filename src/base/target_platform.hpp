#pragma once
#include <array>
#include <string_view>

namespace zelvik {

// What version descriptions and launch arguments need to know about the system
// the game runs on: 64-bit x86 Linux or Windows. Both values stay available, so
// either system's rules can be tested on the other.
struct Platform {
  // The operating system word of the descriptions' rules ("os" › "name").
  std::string_view os_name;
  // The processor words an "os" › "arch" condition accepts. 64-bit x86 accepts
  // the 32-bit word too, as the game vendor's own launcher does.
  std::array<std::string_view, 2> arch_names;
  // The key of a library's "natives" map that names this system's classifier.
  std::string_view natives_key;
  // Separates class-path entries on the Java command line.
  std::string_view classpath_separator;
};

inline constexpr Platform kLinuxPlatform{"linux", {"x86", "x86_64"}, "linux", ":"};
inline constexpr Platform kWindowsPlatform{"windows", {"x86", "x86_64"}, "windows", ";"};

// The system this program runs on.
inline constexpr const Platform& host_platform() {
#ifdef _WIN32
  return kWindowsPlatform;
#else
  return kLinuxPlatform;
#endif
}

}  // namespace zelvik
