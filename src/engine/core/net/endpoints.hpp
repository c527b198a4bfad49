#pragma once
#include <string_view>

namespace zelvik {

// The outside hosts the launcher talks to, one table. Each base address is an
// https origin without a trailing slash; a request's URL is the base followed
// directly by its path. Tests route these hosts to loopback fixture servers
// (HttpTestSettings); the product reads no configuration of its own.

// The account server ("ZELVIK ID").
inline constexpr std::string_view kAccountBaseUrl = "https://id.zelvikrp.ru";
inline constexpr std::string_view kAccountHost = "id.zelvikrp.ru";

// The community site (reports, feedback, announcements, the update check).
inline constexpr std::string_view kSiteBaseUrl = "https://zelvikrp.ru";
inline constexpr std::string_view kSiteHost = "zelvikrp.ru";

// The game vendor's metadata host: the version manifest, descriptions, asset indexes.
inline constexpr std::string_view kVendorMetaBaseUrl = "https://piston-meta.mojang.com";
// The game vendor's resources host: asset objects by their SHA-1.
inline constexpr std::string_view kVendorResourcesBaseUrl = "https://resources.download.minecraft.net";

// The authentication agent's publisher: its release metadata, and the code
// host of the pinned release the launcher falls back to.
inline constexpr std::string_view kAgentMetadataHost = "authlib-injector.yushi.moe";
inline constexpr std::string_view kAgentMetadataUrl = "https://authlib-injector.yushi.moe/artifact/latest.json";
inline constexpr std::string_view kAgentReleaseHost = "github.com";
inline constexpr std::string_view kAgentPinnedReleaseUrl =
    "https://github.com/yushijinhun/authlib-injector/releases/download/v1.2.8/authlib-injector-1.2.8.jar";

// The mod loader vendors: each meta host's versioned API base, and the maven
// repository a loader library without its own address comes from (a
// repository base ends with "/": a library's path follows it directly).
inline constexpr std::string_view kFabricMetaBaseUrl = "https://meta.fabricmc.net/v2";
inline constexpr std::string_view kFabricMavenBaseUrl = "https://maven.fabricmc.net/";
inline constexpr std::string_view kQuiltMetaBaseUrl = "https://meta.quiltmc.org/v3";
inline constexpr std::string_view kQuiltMavenBaseUrl = "https://maven.quiltmc.org/repository/release/";

// The game vendor's libraries host: the default base of a loader library named
// only by its maven coordinate.
inline constexpr std::string_view kVendorLibrariesBaseUrl = "https://libraries.minecraft.net";

// Forge: the maven host with installers and libraries, the files host with the
// promotions list (and, in old descriptions, a maven folder of its own).
inline constexpr std::string_view kForgeMavenBaseUrl = "https://maven.minecraftforge.net";
inline constexpr std::string_view kForgeMavenHost = "maven.minecraftforge.net";
inline constexpr std::string_view kForgeFilesBaseUrl = "https://files.minecraftforge.net";
inline constexpr std::string_view kForgeFilesHost = "files.minecraftforge.net";

// NeoForge: the maven host with installers and the version lists.
inline constexpr std::string_view kNeoForgeMavenBaseUrl = "https://maven.neoforged.net";
inline constexpr std::string_view kNeoForgeMavenHost = "maven.neoforged.net";

}  // namespace zelvik
