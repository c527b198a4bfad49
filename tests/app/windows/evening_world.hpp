#pragma once
// Everything outside the launcher for a player's evening with the Windows
// program: the account server with one member (a one-time code asked), the
// server's build (the game from the vendor's mirror, the Fabric loader, two
// mods), the agent's publisher, the site, and the Java catalogue with its
// archive (the tests' child program as java.exe). Windows only.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/server_build_fixture.hpp"
#include "support/game/test_jre.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/fixture_json.hpp"
#include "support/services/loader_meta_server.hpp"
#include "support/services/release_signing.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik::test {

struct EveningWorld {
  static constexpr std::string_view kRuntimeArchive =
      "/binary/OpenJDK17U-jre_x64_windows_hotspot_17.0.15_6.tar.gz";

  ServerBuildWorld world;
  const FakeMember member{
      "Зельвик", "пароль-1", {11, "Zelvik_Player", "6f0c2a3b-77"}, "tok-evening-2fa", "246810"};
  VendorMirror vendor{"1.20.1", {.asset_limit = 6}};
  LoaderMetaServer loaders{{"1.20.1"}};
  AgentPublisher publisher;
  FakeSite site;
  FixtureServer java{{.host_names = {"api.adoptium.net"}}};  // the Java catalogue and its archive
  HttpTestScope java_scope;

  EveningWorld() {
    world.server.add_member(member);
    publisher.publish(51);
    // The agent is handed the account server's metadata from its base address.
    world.server.script("/", Reply::json(R"({"meta":{"serverName":"Зельвик РП"}})"));
    site.server().serve("/api/launcher/check_version", Reply::json(R"({"update_available":false})"));
    java_scope.route("api.adoptium.net:443", java.port());
    nlohmann::json reply = fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json");
    auto& package = reply[0]["binary"]["package"];
    package["link"] = "https://api.adoptium.net" + std::string(kRuntimeArchive);
    package["checksum"] = sha256_hex(test_jre_archive());
    package["size"] = test_jre_archive().size();
    java.serve("/v3/assets/latest/17/hotspot", Reply::json(reply.dump()));
    java.serve_file(std::string(kRuntimeArchive), test_jre_archive());
    world.build["loaderVersion"] = "0.14.21";
    world.build["server"] = {{"address", "127.0.0.1:25565"}};
    world.build["mods"] = nlohmann::json::array(
        {world.serve_mod("Ядро Зельвик.jar", "core mod bytes"), world.serve_mod("map.jar", "map mod bytes")});
    world.publish();
  }
};

}  // namespace zelvik::test
