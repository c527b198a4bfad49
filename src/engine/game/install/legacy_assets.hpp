#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Copies every object of the index under its own name into
// assets/virtual/<index id>, the layout old game versions read their
// resources from; a copy already there with the right size stays. Fails when
// a name would leave that folder, when a copy fails, or when nothing at all
// could be laid out because every object is missing and no earlier layout exists.
Result<std::filesystem::path> layout_legacy_assets(const std::filesystem::path& game_dir,
                                                   const nlohmann::json& index, std::string_view index_id);

}  // namespace zelvik
