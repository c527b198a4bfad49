#include "engine/game/java/java_package.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

using nlohmann::json;

constexpr std::string_view kAzulCdn = "https://cdn.azul.com/";

TEST(JavaPackage, RealAdoptiumAnswers) {
  const auto windows = parse_adoptium_asset(
      test::fixture_json("java_runtime/adoptium/assets-latest-21-hotspot-jre-windows-x64.json"));
  ASSERT_TRUE(windows.has_value());
  EXPECT_EQ(windows->name, "OpenJDK21U-jre_x64_windows_hotspot_21.0.6_7.zip");
  EXPECT_EQ(windows->sha256, "707c981a4ff9e680a9ea5d6f625eafe8bc47e1f89140a67d761fde24fc02ab49");
  EXPECT_EQ(windows->size, 48865456u);

  const auto linux = parse_adoptium_asset(
      test::fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json"));
  ASSERT_TRUE(linux.has_value());
  EXPECT_EQ(linux->name, "OpenJDK17U-jre_x64_linux_hotspot_17.0.15_6.tar.gz");
  EXPECT_TRUE(linux->url.starts_with("https://github.com/adoptium/temurin17-binaries/"));
  EXPECT_TRUE(linux->url.ends_with(".tar.gz"));
}

// The Linux fixture with one change made to its first release's package.
json adoptium_with(const std::function<void(json& package)>& change) {
  json reply = test::fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json");
  change(reply[0]["binary"]["package"]);
  return reply;
}

TEST(JavaPackage, AdoptiumDemands) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct Case {
    const char* name;
    json reply;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"empty array", json::array(), false},
      {"an object, not an array", json::object(), false},
      {"first element not an object", json::array({1}), false},
      {"no package", json::array({{{"binary", json::object()}}}), false},
      {"63-digit checksum", adoptium_with([](json& p) { p["checksum"] = std::string(63, 'a'); }), false},
      {"checksum not hex", adoptium_with([](json& p) { p["checksum"] = std::string(64, 'g'); }), false},
      {"checksum a number", adoptium_with([](json& p) { p["checksum"] = 1; }), false},
      {"plain http link", adoptium_with([](json& p) { p["link"] = "http://example.org/jre.tar.gz"; }), false},
      {"link only the scheme", adoptium_with([](json& p) { p["link"] = "https:/"; }), false},
      {"no link", adoptium_with([](json& p) { p.erase("link"); }), false},
      {"upper-case checksum", adoptium_with([&](json& p) { p["checksum"] = upper; }), true},
      {"no size or name", adoptium_with([](json& p) { p.erase("size"), p.erase("name"); }), true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_adoptium_asset(c.reply).has_value(), c.accepted) << c.name;

  const auto lowered = parse_adoptium_asset(adoptium_with([&](json& p) { p["checksum"] = upper; }));
  EXPECT_EQ(lowered->sha256, ascii_lower(upper));
}

TEST(JavaPackage, AdoptiumOptionalFields) {
  for (const json& size : {json(-1), json(1.5), json("12"), json(nullptr)}) {
    const auto package = parse_adoptium_asset(adoptium_with([&](json& p) { p["size"] = size; }));
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->size, std::nullopt) << size;
  }
  const auto zero = parse_adoptium_asset(adoptium_with([](json& p) { p["size"] = 0; }));
  EXPECT_EQ(zero->size, 0u);
  const auto no_name = parse_adoptium_asset(adoptium_with([](json& p) { p["name"] = 5; }));
  EXPECT_EQ(no_name->name, std::nullopt);

  // Only the first release counts, even when a later one would do.
  json reply = adoptium_with([](json& p) { p["checksum"] = "bad"; });
  reply.push_back(test::fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json")[0]);
  EXPECT_EQ(parse_adoptium_asset(reply), std::nullopt);
}

TEST(JavaPackage, AzulPackageIds) {
  EXPECT_EQ(azul_package_uuid(test::fixture_json("java_runtime/azul/packages-17-linux-x64.json")),
            "0e3c6bd8-3f4a-4c41-9a87-5b1e2a7c9d10");
  EXPECT_EQ(azul_package_uuid(test::fixture_json("java_runtime/azul/packages-all-latest.json")),
            "5deae0c2-a2c9-47f5-8178-6112f0bd6bb4");
  const auto id = [](json value) { return azul_package_uuid(json::array({{{"package_uuid", value}}})); };
  EXPECT_EQ(id(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(id(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(id("a_b"), std::nullopt);
  EXPECT_EQ(id("a b"), std::nullopt);
  EXPECT_EQ(id(""), "");
  EXPECT_EQ(id(12), std::nullopt);
  EXPECT_EQ(azul_package_uuid(json::array()), std::nullopt);
  EXPECT_EQ(azul_package_uuid(json::array({json::object(), {{"package_uuid", "later"}}})), std::nullopt);
}

TEST(JavaPackage, AzulPackageDetails) {
  const auto real = parse_azul_package(
      test::fixture_json("java_runtime/azul/package-b74183d9-e32f-4ba4-a923-9420a32566bd.json"), kAzulCdn);
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->url, "https://cdn.azul.com/zulu/bin/zulu21.54.201-ca-jre21.0.13.1-win_x64.zip");
  EXPECT_EQ(real->sha256, "888995f738298e22c34c3e4bf72230573360e4b63a19455ec76c0bf59235a972");
  EXPECT_EQ(real->size, std::nullopt);
  EXPECT_EQ(real->name, std::nullopt);

  json linux = test::fixture_json("java_runtime/azul/package-0e3c6bd8-3f4a-4c41-9a87-5b1e2a7c9d10.json");
  EXPECT_TRUE(parse_azul_package(linux, kAzulCdn).has_value());
  for (const char* foreign : {"https://cdn.azul.com.evil.example/zulu.tar.gz",
                              "https://example.org/zulu.tar.gz", "http://cdn.azul.com/zulu.tar.gz"}) {
    json changed = linux;
    changed["download_url"] = foreign;
    EXPECT_EQ(parse_azul_package(changed, kAzulCdn), std::nullopt) << foreign;
  }
  json no_digest = linux;
  no_digest["sha256_hash"] = std::string(63, '0');
  EXPECT_EQ(parse_azul_package(no_digest, kAzulCdn), std::nullopt);
  EXPECT_EQ(parse_azul_package(json::array(), kAzulCdn), std::nullopt);
}

}  // namespace
}  // namespace zelvik
