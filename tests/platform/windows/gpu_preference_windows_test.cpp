/*
 * Checks that set_gpu_preference records the choice in the current user's registry, under the path
 * of the Java program, and leaves the environment list it is handed as it was. One value goes
 * through the three choices in turn and is read back after each, then removed.
 */
#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/game/tuning/gpu_preference.hpp"
#include "platform/gpu_preference_registry.hpp"
#include "platform/process_info.hpp"
#include "platform/windows/registry.hpp"

namespace zelvik {
namespace {

using platform::windows::read_registry_text;
using platform::windows::RegistryRoot;

TEST(WindowsGpuPreference, TheChoiceIsTheProgramsRegistryValueNotItsEnvironment) {
  // A value of its own per test run: the registry is shared by every test.
  const auto java = utf8_path("C:\\Games\\Зельвик\\runtime-" + std::to_string(platform::current_process_id()) +
                              "\\bin\\javaw.exe");
  const auto read_back = [&] {
    return read_registry_text(RegistryRoot::current_user, platform::kGpuPreferencesKey, java.native());
  };
  struct Case {
    GpuChoice choice;
    const char* value;
  };
  for (const auto& c : {Case{GpuChoice::integrated, "GpuPreference=1;"}, Case{GpuChoice::discrete, "GpuPreference=2;"},
                        Case{GpuChoice::automatic, "GpuPreference=2;"}}) {
    // The list is made anew for each choice and compared whole afterwards, so a variable added,
    // changed or dropped would show.
    std::vector<std::string> environment = {"PATH=C:\\windows"};
    set_gpu_preference(java, c.choice, environment);
    EXPECT_EQ(read_back(), c.value);
    EXPECT_EQ(environment, std::vector<std::string>{"PATH=C:\\windows"});
  }
  // The registry outlives the process, so the test takes its value away itself. The false result
  // means no error, and the read below then finds nothing.
  EXPECT_FALSE(platform::windows::remove_registry_value(RegistryRoot::current_user, platform::kGpuPreferencesKey,
                                                        java.native()));
  EXPECT_EQ(read_back(), std::nullopt);
}

}  // namespace
}  // namespace zelvik
