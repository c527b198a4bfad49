#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// One runtime archive a vendor's catalogue offers.
struct JavaPackage {
  std::string url;     // always "https://…"
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::optional<uint64_t> size;
  std::optional<std::string> name;  // the archive's file name (Adoptium only)
};

// The package of the first release of an Adoptium "assets/latest" answer
// (binary › package › link, checksum, and optionally name and size).
std::optional<JavaPackage> parse_adoptium_asset(const nlohmann::json& reply);

// The "package_uuid" of the first package of an Azul package list: at most 64
// bytes of letters, digits and "-" (empty passes).
std::optional<std::string> azul_package_uuid(const nlohmann::json& reply);

// The download of an Azul package's details: "download_url" must begin with
// `download_prefix` (the https origin of Azul's download host and "/"), and
// "sha256_hash" must be 64 hexadecimal digits.
std::optional<JavaPackage> parse_azul_package(const nlohmann::json& reply, std::string_view download_prefix);

}  // namespace zelvik
