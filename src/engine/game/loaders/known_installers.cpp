/*
 * Answers two questions from a fixed table of installer jars: which loader versions it lists for a
 * kind and game version, and which SHA-1 belongs to a download address. Both functions scan the
 * rows in order, change nothing and return owned strings. A row's kind does more than label it: it
 * also decides which maven host an address must name before the row's digest applies. That matters
 * for 1.20.1, where rows of both kinds have file names beginning with "forge-1.20.1-".
 */
#include "engine/game/loaders/known_installers.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/url.hpp"
#include "engine/game/loaders/version_keys.hpp"

namespace zelvik {

// The digests are those each maven publishes beside the jar (its ".sha1").
const std::array<InstallerEntry, 32> kKnownInstallers = {{
    {InstallerLoader::forge, "1.20.1", "47.4.0", "forge-1.20.1-47.4.0-installer.jar", "b73203963ea70aee0c38dc58de1f6d16a766605b"},
    {InstallerLoader::forge, "1.20.1", "47.4.1", "forge-1.20.1-47.4.1-installer.jar", "c8ea169c0203fb7d55999b3157175bddeb716f7f"},
    {InstallerLoader::forge, "1.20.1", "47.4.4", "forge-1.20.1-47.4.4-installer.jar", "dbf5151ff5b6e00c5ba711184e09f1cc549acae3"},
    {InstallerLoader::forge, "1.20.1", "47.4.10", "forge-1.20.1-47.4.10-installer.jar", "66bfea9963bfa60d88bab6b2750e74a958392715"},
    {InstallerLoader::forge, "1.20.1", "47.4.16", "forge-1.20.1-47.4.16-installer.jar", "0d4bdf4f4d8558c789df7313aeaf02e2c8f9211d"},
    {InstallerLoader::forge, "1.20.1", "47.4.23", "forge-1.20.1-47.4.23-installer.jar", "ed31ce02ac69176f34353235cb2508d5a0f1e088"},
    {InstallerLoader::forge, "1.16.5", "36.2.34", "forge-1.16.5-36.2.34-installer.jar", "ab306b654c44d659ce69da5d4f87590b66dc91e8"},
    {InstallerLoader::forge, "1.16.5", "36.2.42", "forge-1.16.5-36.2.42-installer.jar", "e09ecf910e4d5eae12fb3564d9b7de212c1958b2"},
    {InstallerLoader::forge, "1.12.2", "14.23.5.2859", "forge-1.12.2-14.23.5.2859-installer.jar", "6b3d5be8b58d5385fda9c4d285367f4cb6e697b2"},
    {InstallerLoader::forge, "1.12.2", "14.23.5.2864", "forge-1.12.2-14.23.5.2864-installer.jar", "b5ec0016c292830f2325e39417d1ec4d9e166cab"},
    {InstallerLoader::forge, "1.19.2", "43.5.0", "forge-1.19.2-43.5.0-installer.jar", "0a45a1d96388403c5f16556df81165ba4d96987a"},
    {InstallerLoader::forge, "1.19.2", "43.5.2", "forge-1.19.2-43.5.2-installer.jar", "d242b6786039d4acb9ea7579624772b6809bda91"},
    {InstallerLoader::forge, "1.18.2", "40.3.0", "forge-1.18.2-40.3.0-installer.jar", "d267e3dbd2df4e6849bdb2a81aa0b920c354efa6"},
    {InstallerLoader::forge, "1.18.2", "40.3.12", "forge-1.18.2-40.3.12-installer.jar", "d7f759dec5b52ddb342c3e12511da1674d0401bf"},
    {InstallerLoader::forge, "1.21.1", "52.1.0", "forge-1.21.1-52.1.0-installer.jar", "fa4f90047c23e6df4d2b4e649aec7fd5d1e20acd"},
    {InstallerLoader::forge, "1.21.1", "52.1.16", "forge-1.21.1-52.1.16-installer.jar", "076aad17209fe7f153887f7f3992506ab58472f5"},
    {InstallerLoader::forge, "1.21.10", "60.1.0", "forge-1.21.10-60.1.0-installer.jar", "27ef641cf186da66dcb75e62dc46b2fda64467fd"},
    {InstallerLoader::forge, "1.21.10", "60.1.15", "forge-1.21.10-60.1.15-installer.jar", "8ad5b2fdb8983564d315ad0fdb783c9eb6779eb5"},
    {InstallerLoader::forge, "1.21.11", "61.2.0", "forge-1.21.11-61.2.0-installer.jar", "ca682f0d537c65e9a112e1e7ab337095d486298f"},
    {InstallerLoader::forge, "1.21.11", "61.2.1", "forge-1.21.11-61.2.1-installer.jar", "3740bbf893e38c90990f01d6a49eac398e6d87b8"},
    {InstallerLoader::forge, "1.7.10", "10.13.4.1614", "forge-1.7.10-10.13.4.1614-1.7.10-installer.jar", "fccafccf8ad4ce6d9f008e786b48ff53172bf9de"},
    {InstallerLoader::neoforge, "1.21.1", "21.1.233", "neoforge-21.1.233-installer.jar", "c08d30647f1dc8650bc098b03b5faacdb63d1cf4"},
    {InstallerLoader::neoforge, "1.21.1", "21.1.248", "neoforge-21.1.248-installer.jar", "e818014b2ef9cdaa76dc9fedddaf17f46ade8fce"},
    {InstallerLoader::neoforge, "1.21.1", "21.1.249", "neoforge-21.1.249-installer.jar", "d94d4445a3dda42e7dd54f5c7f789aa78c822074"},
    {InstallerLoader::neoforge, "1.21.1", "21.1.250", "neoforge-21.1.250-installer.jar", "71467422ca7c37446d0e1e28c010655a361562c0"},
    {InstallerLoader::neoforge, "1.21.1", "21.1.251", "neoforge-21.1.251-installer.jar", "d1801c94fc7769a4cc6160c660c43ef678d2c142"},
    {InstallerLoader::neoforge, "1.21.10", "21.10.63", "neoforge-21.10.63-installer.jar", "c043f81dce834a2710671b9f4ea77d964fd62fdf"},
    {InstallerLoader::neoforge, "1.21.10", "21.10.64", "neoforge-21.10.64-installer.jar", "fbf109b7ee9b40108ca21ba7d3656a16e10df0f7"},
    {InstallerLoader::neoforge, "1.20.1", "47.1.106", "forge-1.20.1-47.1.106-installer.jar", "0c6074dd66487388258e1bb5d2a962d52080a22c"},
    {InstallerLoader::neoforge, "1.20.1", "47.1.105", "forge-1.20.1-47.1.105-installer.jar", "b797c5783ffa5a49ea189606f77eb58af12abcf9"},
    {InstallerLoader::neoforge, "1.20.1", "47.1.101", "forge-1.20.1-47.1.101-installer.jar", "a50fc9bcfe9065a59f25fd224d7a8da888e02fdc"},
    {InstallerLoader::neoforge, "1.20.1", "47.1.79", "forge-1.20.1-47.1.79-installer.jar", "c56681ac1460a9565133a8b58ea0a1ed8a72c5ef"},
}};

// Collects the matching rows first and orders them afterwards, because the table itself has no
// uniform order: the Forge rows for 1.20.1 rise from 47.4.0 to 47.4.23, while the NeoForge rows
// for it fall from 47.1.106 to 47.1.79. New rows can therefore be added at any position.
std::vector<std::string> known_installer_versions(InstallerLoader kind, std::string_view mc) {
  std::vector<std::string> versions;
  for (const auto& row : kKnownInstallers) {
    // The game version must match exactly, so "1.21.1" does not pick up the rows of "1.21.10" or
    // "1.21.11".
    if (row.kind == kind && row.game == mc) versions.emplace_back(row.version);
  }
  // The comparison goes through version_key because plain text order would put "47.4.10" before
  // "47.4.4".
  std::stable_sort(versions.begin(), versions.end(),
                   [](const std::string& a, const std::string& b) { return version_key(a) < version_key(b); });
  // The sort is ascending, so the reversal brings the highest key to the front. Rows with equal
  // keys would come out in reverse table order.
  std::reverse(versions.begin(), versions.end());
  return versions;
}

// Compares only the host and the file name. A path such as "/a/b/neoforge-21.1.233-installer.jar"
// on the NeoForge maven host finds the 21.1.233 row whatever the folders are. An empty answer
// means that the table has no digest for this address, which is not a verdict on the file.
std::optional<std::string> pinned_installer_sha1(std::string_view url) {
  const auto parsed = parse_url(url);
  // An address that does not parse gets the same answer as an unknown file. These checks also have
  // to come before the dereferences below.
  if (!parsed || !parsed->host || !parsed->path) return std::nullopt;
  // Host names ignore letter case, but the comparison in the loop is byte for byte, so the host is
  // lowered first. The file name is left as it is and must match exactly.
  const std::string host = ascii_lower(*parsed->host);
  const std::string_view path = *parsed->path;
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is taken as the
  // file name. A path ending in a slash gives an empty name, which matches no row.
  const std::string_view file = path.substr(path.rfind('/') + 1);
  for (const auto& row : kKnownInstallers) {
    // Because the host follows the row's kind, "forge-1.20.1-47.1.106-installer.jar" is recognised
    // on the NeoForge host only, although its name looks like a Forge one.
    const std::string_view row_host = row.kind == InstallerLoader::neoforge ? kNeoForgeMavenHost : kForgeMavenHost;
    if (host == row_host && file == row.file) return std::string(row.sha1);
  }
  return std::nullopt;
}

}  // namespace zelvik
