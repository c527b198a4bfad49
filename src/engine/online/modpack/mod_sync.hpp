#pragma once
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

inline constexpr std::string_view kBadModpackText = "Сервер прислал некорректное описание сборки.";
// Mods fetched at once, as many as library downloads.
inline constexpr size_t kModDownloadConcurrency = 24;

// The server profile's mods folder: profiles/zelvik-rp/mods in the game folder.
std::filesystem::path server_mods_dir();

// The address a mod file is fetched from.
std::string mod_download_url(std::string_view account_base, std::string_view file_name);

// Makes the mods folder match the build: every listed mod present with its
// SHA-512 (fetched from `account_base`, several at once), progress reported
// per mod in list order, and, unless the build sets `ownMods`, every other
// entry of the folder removed (links as links). A build whose `mods` is
// present but not an array is refused and nothing is touched. On any failure
// or a cancel nothing is removed.
Status sync_mods(EventSink& app, const nlohmann::json& modpack, std::string_view account_base,
                 const DownloadOptions& download_options = {kModDownloadConcurrency});

}  // namespace zelvik
