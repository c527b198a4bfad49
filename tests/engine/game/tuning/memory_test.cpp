/*
 * Checks how the game's heap size in megabytes is chosen. recommend_memory weighs the number of
 * mods and shader packs against the machine's memory, choose_ram_mb puts explicit settings before
 * that recommendation, and count_profile_files supplies the file counts. The tests create real
 * files in a temporary home and feed memory figures through MemorySeams, so results do not depend
 * on the machine. A figure of 0 bytes means unknown.
 */
#include "engine/game/tuning/memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::write_file;

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// Captured by value, since the returned function is called after this one has ended.
MemorySeams memory_of(uint64_t total_bytes, uint64_t available_bytes) {
  return {[=] { return platform::PhysicalMemory{total_bytes, available_bytes}; }};
}

// With a count of 0 nothing is written, not even the folder, so such rows also cover a missing
// folder.
void put_files(std::string_view profile, std::string_view folder, uint32_t count) {
  const auto dir = profile_dir(profile) / utf8_path(folder);
  for (uint32_t i = 0; i < count; ++i) write_file(dir / utf8_path(fmt::format("pack-{}.jar", i)), "");
}

TEST(RecommendMemory, WeighsTheModSetAgainstTotalAndAvailableMemory) {
  struct Case {
    uint32_t mods;
    uint32_t shader_packs;
    uint64_t total;
    uint64_t available;
    uint32_t mb;
  };
  // Worked in megabytes: 10 GiB available is 10240, times 10/13 is 7876, less 512 is 7364, below
  // both the wish of 200 mods and half the total. With 3 GiB in total, half is 1536 but 3072 less
  // the reserve is 1024, and the smaller limit wins.
  const Case cases[] = {
      {0, 0, 8 * kGiB, 4 * kGiB, 2048},
      {100, 0, 8 * kGiB, 4 * kGiB, 4096},     // half the total
      {200, 0, 16 * kGiB, 10 * kGiB, 7364},   // 10/13 of the available, less 512
      {300, 2, 32 * kGiB, 20 * kGiB, 11264},  // 10240 + 1024 for shaders, fits
      {30, 0, 4 * kGiB, 1 * kGiB, 2048},      // available raised to 4096, total halved
      {50, 0, 3 * kGiB, 1 * kGiB, 1024},      // the 2048 reserve leaves 1024
      {500, 1, 0, 0, 4096},                   // unknown memory
      {20, 0, 64 * kGiB, 0, 3072},            // unknown available: no cap from it
      {251, 0, 64 * kGiB, 0, 10240},
      {21, 1, 0, 0, 4096},
      {1, 1, 0, 0, 4096},
      {0, 1, 0, 0, 3072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} mods, {} shader packs, {} / {} bytes", c.mods, c.shader_packs, c.total, c.available));
    // A fresh home for each row; otherwise the 300 jars of one row would still be counted in the
    // next, which wants 30.
    IsolatedHome home;
    put_files("main", "mods", c.mods);
    put_files("main", "shaderpacks", c.shader_packs);
    EXPECT_EQ(recommend_memory("main", memory_of(c.total, c.available)), c.mb);
  }
}

TEST(ChooseRamMb, TakesTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    const char* profile_settings;  // nullptr: no file
    uint32_t settings_ram;
    uint64_t total;
    uint32_t mb;
  };
  // A settings value other than 0 wins, then a usable profile value, both held within 512 to
  // 65536. After that comes the recommendation unless autoTune is false. With it off, half the
  // total counts: 6 GiB gives 3072, while 2 GiB gives 1024 and is raised to 2048. One byte under 1
  // MiB is 0 whole megabytes and is treated like an unknown total.
  const Case cases[] = {
      {"settings raised to the floor", R"({"ramMb": 3000})", 100, 16 * kGiB, 512},
      {"settings lowered to the ceiling", nullptr, 100000, 16 * kGiB, 65536},
      {"settings in range", R"({"ramMb": 3000})", 6000, 16 * kGiB, 6000},
      {"profile when settings are 0", R"({"ramMb": 3000})", 0, 16 * kGiB, 3000},
      {"profile clamped", R"({"ramMb": 100, "autoTune": false})", 0, 16 * kGiB, 512},
      {"profile ceiling", R"({"ramMb": 70000})", 0, 16 * kGiB, 65536},
      {"negative profile value counts 0", R"({"ramMb": -5, "autoTune": false})", 0, 6 * kGiB, 3072},
      {"fractional profile value counts 0", R"({"ramMb": 2.5, "autoTune": false})", 0, 6 * kGiB, 3072},
      {"text profile value counts 0", R"({"ramMb": "x", "autoTune": false})", 0, 6 * kGiB, 3072},
      {"no file: recommended", nullptr, 0, 16 * kGiB, 4096},
      {"autoTune missing: recommended", R"({"gpu": "auto"})", 0, 3 * kGiB, 1024},
      {"autoTune off, 16 GiB", R"({"autoTune": false})", 0, 16 * kGiB, 8192},
      {"autoTune off, 6 GiB", R"({"autoTune": false})", 0, 6 * kGiB, 3072},
      {"autoTune off, 4 GiB", R"({"autoTune": false})", 0, 4 * kGiB, 2048},
      {"autoTune off, 2 GiB", R"({"autoTune": false})", 0, 2 * kGiB, 2048},
      {"autoTune off, unknown total", R"({"autoTune": false})", 0, 0, 4096},
      {"autoTune off, under 1 MiB", R"({"autoTune": false})", 0, 1024 * 1024 - 1, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedHome home;
    put_files("main", "mods", 40);
    if (c.profile_settings != nullptr) {
      write_file(profile_dir("main") / "zelvik-profile.json", c.profile_settings);
    }
    // 40 mods want 4096; the recommendation rows are limited by the total.
    EXPECT_EQ(choose_ram_mb("main", c.settings_ram, memory_of(c.total, c.total / 2)), c.mb);
  }
}

TEST(CountProfileFiles, CountsJarAndZipFilesInAnyCaseButNoFolders) {
  IsolatedHome home;
  const auto mods = profile_dir("main") / "mods";
  // The last extension decides, so d.jar.disabled does not count; a.jar, B.JAR and c.zip make the
  // 3.
  for (const char* name : {"a.jar", "B.JAR", "c.zip", "d.jar.disabled", "readme.txt"}) {
    write_file(mods / utf8_path(name), "x");
  }
  std::filesystem::create_directories(mods / "e.jar");
  EXPECT_EQ(count_profile_files("main", "mods"), 3u);
  EXPECT_EQ(count_profile_files("main", "shaderpacks"), 0u) << "a missing folder counts 0";
  // A plain file in the folder's place also counts 0 instead of raising an error.
  write_file(profile_dir("main") / "shaderpacks", "a file, not a folder");
  EXPECT_EQ(count_profile_files("main", "shaderpacks"), 0u);
}

}  // namespace
}  // namespace zelvik
