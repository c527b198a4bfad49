/*
 * Checks that the word a profile holds for its graphics card becomes the right environment of a
 * real child process. The word is parsed to a GpuChoice, set_gpu_preference edits an environment
 * list according to that choice and the drivers present, and started_with launches a shell with
 * the list and reads it back from the system. GpuSeams replaces the driver lookup, so one machine
 * can play all the driver combinations. Process environments are compared sorted; the order of
 * entries is checked on apply_environment_changes alone.
 */
#include "engine/game/tuning/gpu_preference.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

using Env = std::vector<std::string>;

// Matching is exact: a capital letter, a leading space or a number falls back to automatic instead
// of failing. In the registry text automatic equals discrete, whereas in the environment cases
// below automatic changes nothing.
TEST(GpuChoice, OnlyTheExactWordsChooseACard) {
  const std::pair<const char*, GpuChoice> cases[] = {
      {"integrated", GpuChoice::integrated}, {"discrete", GpuChoice::discrete},
      {"auto", GpuChoice::automatic},        {"Integrated", GpuChoice::automatic},
      {" discrete", GpuChoice::automatic},   {"", GpuChoice::automatic},
      {"2", GpuChoice::automatic},
  };
  for (const auto& [text, choice] : cases) EXPECT_EQ(parse_gpu_choice(text), choice) << text;
  EXPECT_EQ(gpu_preference_registry_text(GpuChoice::integrated), "GpuPreference=1;");
  EXPECT_EQ(gpu_preference_registry_text(GpuChoice::discrete), "GpuPreference=2;");
  EXPECT_EQ(gpu_preference_registry_text(GpuChoice::automatic), "GpuPreference=2;");
}

// The environment a real game process receives, read back from the system
// once the process runs (its first line shows that its start is complete).
Env started_with(const Env& environment) {
  // The paths are absolute because the environment under test may hold no PATH, as in the fallback
  // test. The long sleep keeps the process alive while its environment is read.
  test::SpawnedProcess game({"/bin/sh", "-c", "echo started; /bin/sleep 300"}, environment);
  EXPECT_EQ(game.read_line(), "started");
  auto seen = test::process_environment(game.pid());
  // Expected lists must therefore be written in byte order, where an underscore comes after the
  // capitals: PATH stands before __GLX_VENDOR_LIBRARY_NAME.
  std::ranges::sort(seen);
  return seen;
}

Env sorted(Env env) {
  std::ranges::sort(env);
  return env;
}

// NVIDIA's offload pair only where NVIDIA's driver is: elsewhere it sends the
// game's GL to a vendor library that is not there and no window opens.
TEST(SetGpuPreference, ChoosesTheCardThroughTheGamesEnvironmentOnEveryMachine) {
  // Both card variables are already set here, so the cases show what is replaced, removed or left
  // alone, not just what is added.
  const Env inherited{"PATH=/usr/bin:/bin", "DRI_PRIME=0", "__NV_PRIME_RENDER_OFFLOAD=1", "HOME=/home/player"};
  // One result for every driver mix: DRI_PRIME=0 and the inherited offload variable gone.
  const Env integrated{"DRI_PRIME=0", "HOME=/home/player", "PATH=/usr/bin:/bin"};
  using Drivers = platform::GraphicsDrivers;
  struct Case {
    const char* machine;
    Drivers drivers;
    GpuChoice choice;
    Env expected;
  };
  // For discrete, DRI_PRIME becomes 1 except with NVIDIA's driver alone, where the inherited 0
  // stays. Without NVIDIA's driver no vendor name is added, but the inherited offload variable is
  // not removed either.
  const Case cases[] = {
      {"NVIDIA only", {.nvidia = true, .mesa = false}, GpuChoice::discrete,
       {"DRI_PRIME=0", "HOME=/home/player", "PATH=/usr/bin:/bin", "__GLX_VENDOR_LIBRARY_NAME=nvidia",
        "__NV_PRIME_RENDER_OFFLOAD=1"}},
      {"Mesa only", {.nvidia = false, .mesa = true}, GpuChoice::discrete,
       {"DRI_PRIME=1", "HOME=/home/player", "PATH=/usr/bin:/bin", "__NV_PRIME_RENDER_OFFLOAD=1"}},
      {"both", {.nvidia = true, .mesa = true}, GpuChoice::discrete,
       {"DRI_PRIME=1", "HOME=/home/player", "PATH=/usr/bin:/bin", "__GLX_VENDOR_LIBRARY_NAME=nvidia",
        "__NV_PRIME_RENDER_OFFLOAD=1"}},
      {"neither", {.nvidia = false, .mesa = false}, GpuChoice::discrete,
       {"DRI_PRIME=1", "HOME=/home/player", "PATH=/usr/bin:/bin", "__NV_PRIME_RENDER_OFFLOAD=1"}},
      {"NVIDIA only", {.nvidia = true, .mesa = false}, GpuChoice::integrated, integrated},
      {"Mesa only", {.nvidia = false, .mesa = true}, GpuChoice::integrated, integrated},
      {"both", {.nvidia = true, .mesa = true}, GpuChoice::integrated, integrated},
      {"neither", {.nvidia = false, .mesa = false}, GpuChoice::integrated, integrated},
      {"both", {.nvidia = true, .mesa = true}, GpuChoice::automatic, sorted(inherited)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}, choice {}", c.machine, static_cast<int>(c.choice)));
    const GpuSeams machine{.drivers = [&c] { return c.drivers; }};
    Env environment = inherited;
    // Before each start attempt: a retried start applies it a second time.
    set_gpu_preference("/opt/java/bin/java", c.choice, environment, machine);
    EXPECT_EQ(started_with(environment), c.expected);
    // Works on the list already changed above, so a second pass must neither add duplicates nor
    // undo the first.
    set_gpu_preference("/opt/java/bin/java", c.choice, environment, machine);
    EXPECT_EQ(started_with(environment), c.expected);
  }
}

TEST(SetGpuPreference, TheGraphicsFallbackTakesAnInheritedDiscreteCardAway) {
  test::IsolatedHome home;
  test::write_file(profile_dir("main") / "zelvik-profile.json", R"({"gpu": "auto"})");
  const Env inherited{"DRI_PRIME=1", "LANG=ru_RU.UTF-8"};

  Env first_launch = inherited;
  set_gpu_preference("/usr/bin/java", parse_gpu_choice(load_profile_settings("main").gpu), first_launch);
  EXPECT_EQ(started_with(first_launch), inherited) << "automatic leaves the player's choice";

  // The crash watcher's fallback switches the profile to the integrated card.
  patch_profile_settings("main", {{"gpu", "integrated"}});
  // Starts from the inherited list again, as a new launch does, so the 0 has to replace the
  // inherited 1 and is not left over from the first launch.
  Env next_launch = inherited;
  set_gpu_preference("/usr/bin/java", parse_gpu_choice(load_profile_settings("main").gpu), next_launch);
  EXPECT_EQ(started_with(next_launch), (Env{"DRI_PRIME=0", "LANG=ru_RU.UTF-8"}));
}

TEST(ApplyEnvironmentChanges, ReplacesEveryEntryOfANameAndKeepsTheRestInOrder) {
  // Both DRI_PRIME entries go and the new value is appended at the end, not put in the old place.
  // nullopt removes B without a successor. DRI_PRIMEX stays because the whole name is compared,
  // not its beginning.
  const Env environment{"A=1", "DRI_PRIME=1", "B=2", "DRI_PRIME=5", "DRI_PRIMEX=3"};
  EXPECT_EQ(apply_environment_changes(environment, {{"DRI_PRIME", "0"}, {"B", std::nullopt}}),
            (Env{"A=1", "DRI_PRIMEX=3", "DRI_PRIME=0"}));
  EXPECT_EQ(apply_environment_changes(environment, {}), environment);
}

}  // namespace
}  // namespace zelvik
