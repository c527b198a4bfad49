/*
 * Builds a Profile for each row and checks that a named loader wins over the fabric flag, which in
 * turn wins over the vanilla default.
 */
#include "engine/game/launch/loader_name.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(LoaderName, PrefersTheNamedLoaderThenFabricThenVanilla) {
  struct Case {
    std::optional<std::string> loader;
    bool fabric;
    const char* name;
  };
  const Case cases[] = {
      {"quilt", true, "quilt"},
      {"", true, ""},  // present though empty
      {std::nullopt, true, "fabric"},
      {std::nullopt, false, "vanilla"},
  };
  for (const auto& c : cases) {
    Profile entry;
    entry.name = "main";
    entry.loader = c.loader;
    entry.fabric = c.fabric;
    // A failure prints the row's inputs, with (none) for an absent loader.
    EXPECT_EQ(loader_name(entry), c.name) << c.loader.value_or("(none)") << " " << c.fabric;
  }
}

}  // namespace
}  // namespace zelvik
