#pragma once
// The mod set the mod-sync benches fetch: a fresh build of `count` mods whose
// sizes are spread evenly from 2 MB to 8 MB (40 mods: about 200 MB).
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/online/modpack/percent_encode.hpp"
#include "support/servers/download_helpers.hpp"

namespace zelvik::bench {

struct BenchMod {
  std::string file;
  std::shared_ptr<const std::string> body;
  // The mod's path on the account server.
  std::string path() const { return "/zelvik/files/" + percent_encode(file); }
};

struct BenchModSet {
  std::vector<BenchMod> mods;
  // The build's description as the account server gives it.
  nlohmann::json build;
  uint64_t bytes = 0;
};

inline BenchModSet make_mod_set(size_t count) {
  BenchModSet set;
  nlohmann::json mods = nlohmann::json::array();
  for (size_t i = 0; i < count; ++i) {
    const size_t size = 2'000'000 + (count > 1 ? i * 6'000'000 / (count - 1) : 0);
    BenchMod mod{fmt::format("mod-{:02}.jar", i), std::make_shared<const std::string>(test::make_body(size))};
    mods.push_back({{"file", mod.file}, {"sha512", test::sha512_of(*mod.body)}, {"size", size}});
    set.bytes += size;
    set.mods.push_back(std::move(mod));
  }
  set.build = {{"minecraft", "1.20.1"}, {"loader", "fabric"}, {"mods", std::move(mods)}};
  return set;
}

}  // namespace zelvik::bench
