// Every outside service of the launcher as one program, for the whole-program
// tests: the account server (two members, one asked for a one-time code; a Fabric build of 1.20.1 with a few
// mods, the public status), the community site, the game vendor's mirror, the
// Fabric and Quilt meta and maven hosts, the authentication agent's publisher,
// the Java catalogues with a real runtime, and a TCP listener standing in for
// the role-play server. Each HTTPS service answers on a loopback port with a
// certificate for its real host names, signed by the test authority.
//
// It prints one JSON line:
//   {"ca": "<PEM>", "services": [{"name", "port", "hosts": [...]}, ...],
//    "gameServer": "127.0.0.1:<port>", "member": {"login", "password", "nick", "token"},
//    "twoFactorMember": {"login", "password", "nick", "token", "otp"},
//    "mods": [{"file", "sha512", "size"}, ...]}
// then answers one JSON line for each JSON command read from standard input:
//   {"op": "log", "service": S}  the requests S has seen, in order, as
//       [{"method", "host", "path", "target", "body"}] (a JSON body parsed, other
//       bodies as text); for "game" the greetings of the game server's clients.
//   {"op": "script", "service": S, "path": P, "status": N, "body": B}  P answers
//       N with B from now on (JSON unless B is a string).
//   {"op": "file", "service": S, "path": P, "file": F}  P answers 200 with the
//       bytes of the file F from now on.
//   {"op": "release"}  the game server answers its held clients: {"released": N}.
//   {"op": "hold-mod", "file": F}  the mod file F answers its first byte and
//       then holds every download of it (the launcher waits mid-download);
//       the request still shows in the log at once.
//   {"op": "free-mod", "file": F}  held downloads of F go on; later ones are
//       answered at once again.
//   {"op": "hold", "service": S, "path": P}  from now on the requests of S
//       whose path P (an ECMAScript pattern) finds itself in are taken and not
//       answered until freed: a server that has not begun its answer.
//   {"op": "holding", "service": S}  how many requests of S wait at a hold:
//       {"holding": N}.
//   {"op": "free", "service": S}  the held requests of S go on; later ones
//       are answered at once.
// It ends when standard input closes. With --keep-connections the account
// server keeps its connections open between requests, as a real one does
// (FakeAccountServer); the benchmarks use that.
#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/net/endpoints.hpp"
#include "engine/online/modpack/percent_encode.hpp"
#include "support/game/fixture_jars.hpp"
#include "support/game/test_jre.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/fake_account_server.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/fixture_json.hpp"
#include "support/services/game_server_stand_in.hpp"
#include "support/services/loader_meta_server.hpp"
#include "support/services/vendor_mirror.hpp"

namespace {

using json = nlohmann::json;
using zelvik::test::FixtureRequest;
using zelvik::test::FixtureServer;
using zelvik::test::Reply;
namespace paths = zelvik::test::account_paths;

constexpr const char* kGameVersion = "1.20.1";
constexpr const char* kLoaderVersion = "0.14.21";
const zelvik::test::FakeMember kMember{
    "Steve", "correct horse 7", {100001, "Steve", "5a1c-0001"}, "session-5b8e1d4c9a7f"};
// A member whose sign-in asks for a one-time code ("[2fa]").
const zelvik::test::FakeMember kTwoFactorMember{
    "Alex_Evening", "quiet night 42", {100002, "Alex_Evening", "5a1c-0002"}, "session-e7c0a93f51d2", "246810"};

// The Java catalogues' hosts, and where they send the runtime archive.
const std::vector<std::string> kJavaHosts = {"api.adoptium.net", "api.azul.com", "cdn.azul.com",
                                             "mirrors.tuna.tsinghua.edu.cn"};
constexpr const char* kAzulId = "0e3c6bd8-3f4a-4c41-9a87-5b1e2a7c9d10";

std::string path_of(const std::string& url) { return url.substr(url.find('/', url.find("://") + 3)); }

// The fixture server matches the decoded path, so a file whose address holds
// escapes ("%2B", a Cyrillic name) is served under the decoded one as well.
void serve_both_spellings(FixtureServer& server, const std::string& path, const std::string& bytes) {
  server.serve_file(path, bytes);
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      decoded.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  if (decoded != path) server.serve_file(decoded, bytes);
}

// The Adoptium and Azul catalogues naming the test runtime, its archive on
// GitHub (the agent publisher's host), on Azul's download host and on the mirror.
void serve_java(FixtureServer& catalogues, FixtureServer& github) {
  const std::string& archive = zelvik::test::test_jre_archive();
  const std::string sha256 = zelvik::test::sha256_of(archive);

  json adoptium =
      zelvik::test::fixture_json("java_runtime/adoptium/assets-latest-17-hotspot-jre-linux-x64.json");
  auto& package = adoptium[0]["binary"]["package"];
  package["checksum"] = sha256;
  package["size"] = archive.size();
  catalogues.serve("/v3/assets/latest/17/hotspot", Reply::json(adoptium.dump()));
  serve_both_spellings(github, path_of(package["link"].get<std::string>()), archive);
  catalogues.serve_file("/Adoptium/17/jre/x64/linux/" + package["name"].get<std::string>(), archive);

  catalogues.serve(
      "/metadata/v1/zulu/packages/",
      Reply::json(zelvik::test::fixture_json("java_runtime/azul/packages-17-linux-x64.json").dump()));
  json detail = zelvik::test::fixture_json(fmt::format("java_runtime/azul/package-{}.json", kAzulId));
  detail["sha256_hash"] = sha256;
  catalogues.serve(fmt::format("/metadata/v1/zulu/packages/{}", kAzulId), Reply::json(detail.dump()));
  catalogues.serve_file(path_of(detail["download_url"].get<std::string>()), archive);
}

json body_of(const FixtureRequest& request) {
  if (request.body.empty()) return nullptr;
  auto body = json::parse(request.body, nullptr, false);
  return body.is_discarded() ? json(request.body.substr(0, 4096)) : body;
}

json log_of(const FixtureServer& server) {
  json log = json::array();
  for (const auto& request : server.requests()) {
    log.push_back({{"method", request.method},
                   {"host", request.header("Host").value_or("")},
                   {"path", request.path},
                   {"target", request.target},
                   {"body", body_of(request)}});
  }
  return log;
}

void say(const json& line) {
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  zelvik::test::FakeAccountServer account{argc > 1 && std::string_view(argv[1]) == "--keep-connections"};
  zelvik::test::FakeSite site;
  zelvik::test::VendorMirror vendor{kGameVersion,
                                    {.asset_limit = 6, .client_jar = zelvik::test::fixture_game_jar_bytes()}};
  zelvik::test::LoaderMetaServer loaders{{kGameVersion}};
  zelvik::test::AgentPublisher agent;
  FixtureServer java{FixtureServer::Options{.host_names = kJavaHosts}};
  zelvik::test::GameServerStandIn game;

  // The Fabric profile starts the fixture game (the vanilla main class of its jar).
  json profile = loaders.profile("fabric", kGameVersion, kLoaderVersion);
  profile["mainClass"] = "net.minecraft.client.main.Main";
  loaders.set_profile("fabric", kGameVersion, kLoaderVersion, profile);
  agent.publish(51, zelvik::test::fixture_agent_jar_bytes());
  serve_java(java, agent.server());

  account.add_member(kMember);
  account.add_member(kTwoFactorMember);
  // The agent prefetches the account server's metadata from its base address.
  account.script("/", Reply::json(R"({"meta":{"serverName":"Зельвик РП"}})"));
  account.script(paths::kStatus, Reply::json(R"({"online":true,"players":{"online":12,"max":100}})"));
  // While a game runs the launcher reports it; the server answers with the
  // player's status line, which also sets the report's pace.
  account.script(paths::kPresence,
                 Reply::json(R"({"state":"На сервере Зельвик РП","players":{"online":12,"max":100}})"));
  json mods = json::array();
  const std::map<std::string, std::string> mod_bytes = {{"zelvik-core.jar", "the community's own mod"},
                                                        {"sodium-fabric.jar", "a renderer"},
                                                        {"Карты мира.jar", "a map with a Cyrillic name"}};
  const auto mod_path = [](const std::string& file) { return std::string(paths::kFiles) + zelvik::percent_encode(file); };
  std::map<std::string, std::shared_ptr<zelvik::test::Gate>> held_mods;
  for (const auto& [file, bytes] : mod_bytes) {
    serve_both_spellings(account.fixture(), mod_path(file), bytes);
    mods.push_back({{"file", file}, {"sha512", zelvik::test::sha512_of(bytes)}, {"size", bytes.size()}});
  }
  const std::string game_address = fmt::format("127.0.0.1:{}", game.port());
  const json build = {{"minecraft", kGameVersion},
                      {"loader", "fabric"},
                      {"loaderVersion", kLoaderVersion},
                      {"mods", mods},
                      {"server", {{"address", game_address}, {"name", "Зельвик РП"}}}};
  account.script(paths::kModpack, Reply::json(build.dump()));

  const std::map<std::string, FixtureServer*> services = {
      {"account", &account.fixture()}, {"site", &site.server()},   {"vendor", &vendor.server()},
      {"loaders", &loaders.server()},  {"agent", &agent.server()}, {"java", &java}};
  const std::map<std::string, std::vector<std::string>> hosts = {
      {"account", {std::string(zelvik::kAccountHost)}},
      {"site", {zelvik::test::site_host()}},
      {"vendor", zelvik::test::VendorMirror::host_names()},
      {"loaders", zelvik::test::LoaderMetaServer::host_names()},
      {"agent", {std::string(zelvik::kAgentMetadataHost), std::string(zelvik::kAgentReleaseHost)}},
      {"java", kJavaHosts}};
  json listed = json::array();
  for (const auto& [name, server] : services) {
    listed.push_back({{"name", name}, {"port", server->port()}, {"hosts", hosts.at(name)}});
  }
  say({{"ca", zelvik::test::test_ca().pem()},
       {"services", listed},
       {"gameServer", game_address},
       {"member",
        {{"login", kMember.login},
         {"password", kMember.password},
         {"nick", kMember.account.nick},
         {"token", kMember.token}}},
       {"twoFactorMember",
        {{"login", kTwoFactorMember.login},
         {"password", kTwoFactorMember.password},
         {"nick", kTwoFactorMember.account.nick},
         {"token", kTwoFactorMember.token},
         {"otp", *kTwoFactorMember.otp}}},
       {"mods", mods}});

  std::vector<std::shared_ptr<zelvik::test::Gate>> held_files;
  std::map<std::string, std::vector<std::shared_ptr<zelvik::test::Gate>>> holds;
  for (std::string line; std::getline(std::cin, line);) {
    const json command = json::parse(line, nullptr, false);
    const std::string op = command.is_object() ? command.value("op", "") : "";
    const std::string service = command.is_object() ? command.value("service", "") : "";
    if (op == "log" && service == "game") {
      say(game.greetings());
    } else if (op == "log" && services.contains(service)) {
      say(log_of(*services.at(service)));
    } else if (op == "script" && services.contains(service) && command.contains("path")) {
      const json& body = command.contains("body") ? command["body"] : json(nullptr);
      const int status = command.value("status", 200);
      services.at(service)->serve(
          command["path"].get<std::string>(),
          body.is_string() ? Reply::text(status, body.get<std::string>()) : Reply::json(body.dump(), status));
      say({{"ok", true}});
    } else if (op == "file" && services.contains(service) && command.contains("path") && command.contains("file")) {
      std::ifstream file(command["file"].get<std::string>(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      FixtureServer& server = *services.at(service);
      if (command.value("held", false)) {
        // The body waits until "let": a test sees what the program shows while it downloads.
        auto gate = server.make_gate();
        held_files.push_back(gate);
        server.route(command["path"].get<std::string>(),
                     [gate, shared = std::make_shared<const std::string>(std::move(bytes))](
                         const zelvik::test::FixtureRequest& request) {
                       Reply reply = Reply::ranged(request, *shared);
                       reply.pause_at = 0;
                       reply.resume = gate;
                       return reply;
                     });
      } else {
        server.serve_file(command["path"].get<std::string>(), std::move(bytes));
      }
      say({{"ok", file.good() || file.eof()}});
    } else if (op == "hold" && services.contains(service) && command.contains("path")) {
      const std::regex pattern(command["path"].get<std::string>(), std::regex::ECMAScript);
      holds[service].push_back(services.at(service)->hold(
          [pattern](const FixtureRequest& request) { return std::regex_search(request.path, pattern); }));
      say({{"ok", true}});
    } else if (op == "holding" && services.contains(service)) {
      say({{"holding", services.at(service)->holding()}});
    } else if (op == "free" && services.contains(service)) {
      for (const auto& gate : holds[service]) gate->open();
      holds[service].clear();
      say({{"ok", true}});
    } else if (op == "let") {
      for (const auto& gate : held_files) gate->open();
      say({{"let", held_files.size()}});
      held_files.clear();
    } else if (op == "release") {
      say({{"released", game.release()}});
    } else if (op == "hold-mod" && mod_bytes.contains(command.value("file", ""))) {
      const std::string file = command["file"];
      auto gate = account.fixture().make_gate();
      held_mods[file] = gate;
      // Under the path as sent and as the server decodes it.
      for (const auto& path : {mod_path(file), std::string(paths::kFiles) + file}) {
        account.fixture().route(path, [bytes = mod_bytes.at(file), gate](const FixtureRequest& request) {
          Reply reply = Reply::ranged(request, bytes);
          reply.pause_at = 1;
          reply.resume = gate;
          return reply;
        });
      }
      say({{"ok", true}});
    } else if (op == "free-mod" && held_mods.contains(command.value("file", ""))) {
      const std::string file = command["file"];
      serve_both_spellings(account.fixture(), mod_path(file), mod_bytes.at(file));
      held_mods[file]->open();
      say({{"ok", true}});
    } else {
      say({{"error", "unknown command: " + line}});
    }
  }
  return 0;
}
