#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zelvik::fuzz {

inline std::string_view bytes_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Ends the run as a finding: names the broken property, then aborts so that
// libFuzzer keeps the input that broke it.
[[noreturn]] void finding(const char* property);

inline void require(bool holds, const char* property) {
  if (!holds) finding(property);
}

// A private folder for the whole run (in /dev/shm when there is one), removed
// when the process exits; HOME and
// XDG_DATA_HOME point into it, so the data folder of the readers under test is
// <root>/data/ru.zelvikrp.launcher.
const std::filesystem::path& scratch_root();

// Writes the bytes as the whole file, creating its folder.
void put_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zelvik::fuzz
