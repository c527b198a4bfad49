#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// The Forge files host's promotions list.
std::string forge_promotions_url();

// The recommended and then the latest Forge version the promotions list names
// for game version `mc`, each once, recommended first.
std::vector<std::string> forge_promoted_versions(const nlohmann::json& promotions, std::string_view mc);

// The NeoForge maven's version list of the artifact that holds builds for `mc`
// (`forge` for 1.20.1, `neoforge` otherwise).
std::string neoforge_versions_url(std::string_view mc);

// The loader versions for `mc` in the NeoForge maven's answer, newest first:
// for 1.20.1 its "1.20.1-47.1.*" builds without the game prefix, otherwise
// filter_neoforge_versions.
std::vector<std::string> neoforge_candidates(const nlohmann::json& answer, std::string_view mc);

// The versions of the answer's "versions" array that start with the first
// prefix of `mc` any of them has (1.21.1 → "21.1."; 1.21 → "21.0."; 26.1 →
// "26.1.0." then "26.1."; otherwise "{mc}."), newest first.
std::vector<std::string> filter_neoforge_versions(const nlohmann::json& answer, std::string_view mc);

}  // namespace zelvik
