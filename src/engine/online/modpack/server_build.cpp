/*
 * Turns the build's JSON into a ServerBuild. Only the game version and the loader can refuse a
 * build; the other members fall back to a default when missing or of another type. The small
 * lookups accept any JSON value, so nested members need no type tests of their own.
 */
#include "engine/online/modpack/server_build.hpp"

#include "base/text.hpp"
#include "engine/online/modpack/mod_sync.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;

// The pointer leads into the object itself and holds only while that object lives unchanged.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool true_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

Result<ServerBuild> read_server_build(const json& build) {
  auto game_version = text_member(build, "minecraft");
  // An absent loader compares unequal to "fabric", so it is refused like a wrong one.
  if (!build.is_object() || !game_version || game_version->empty() ||
      text_member(build, "loader") != "fabric") {
    return fail(std::string(kBadModpackText));
  }
  ServerBuild read;
  read.game_version = std::move(*game_version);
  if (auto loader_version = text_member(build, "loaderVersion"); loader_version && !loader_version->empty()) {
    read.loader_version = std::move(loader_version);
  }
  read.own_mods = true_member(build, "ownMods");
  read.skip_join = true_member(build, "skipJoin");
  const json* server = member(build, "server");
  // Must outlive server_object, which refers to it when the build has no server.
  const json empty = json::object();
  const json& server_object = server != nullptr ? *server : empty;
  read.server_address = std::string(trim_unicode(text_member(server_object, "address").value_or("")));
  read.server_name = text_member(server_object, "name").value_or(std::string(kDefaultServerName));
  return read;
}

}  // namespace zelvik
