/*
 * Turns a merged version description into the arguments that follow the launcher's own JVM
 * options. One placeholder table is built per launch, and each argument text taken from the
 * description is filled from it. The version's own JVM arguments go out as filled, while the
 * loader's are gathered in a separate list and cleaned first. The order matters to Java: JVM
 * options, then the main class, then what the game itself receives.
 */
#include "engine/game/launch/launch_args.hpp"

#include <fmt/format.h>

#include "engine/core/fs/io_error.hpp"
#include "engine/game/launch/jvm_options.hpp"
#include "engine/game/launch/player_name.hpp"

namespace zelvik {

namespace {

std::string join_class_path(const std::vector<std::filesystem::path>& class_path,
                            std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < class_path.size(); ++i) {
    if (i > 0) text += separator;
    text += path_text(class_path[i]);
  }
  return text;
}

std::string or_zero(const std::string& text) { return text.empty() ? std::string("0") : text; }

// A run of white space is one break and the edges yield no empty words: " a  b " gives "a" and
// "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    start = text.find_first_not_of(" \t\n\r\f\v", start);
    if (start == std::string_view::npos) return words;
    const size_t end = text.find_first_of(" \t\n\r\f\v", start);
    // For the last word `end` may be npos; the count is then far too large and substr clips it to
    // the end of the text.
    words.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end;
  }
}

}  // namespace

LaunchPlaceholders::LaunchPlaceholders(const MergedVersion& version,
                                       const std::vector<std::filesystem::path>& class_path,
                                       std::string_view player_name, const LaunchFolders& folders,
                                       const LaunchIdentity& identity, const Platform& platform)
    : class_path_(join_class_path(class_path, platform.classpath_separator)) {
  const bool has_token = !identity.access_token.empty();
  // An account's uuid counts only together with a token; with either one missing, the id is
  // derived from the player name.
  const std::string uuid =
      has_token && !identity.uuid.empty() ? identity.uuid : offline_player_uuid(player_name);
  const std::string token = or_zero(identity.access_token);
  const std::string assets = path_text(folders.assets_dir);

  // Filled in the body, not the initializer list: values_ is declared before class_path_, so an
  // initializer would copy a string not yet constructed. The names are views of literals and need
  // no owner.
  values_ = {
      {"${auth_player_name}", std::string(player_name)},
      {"${user_properties}", "{}"},
      {"${user_property_map}", "{}"},
      {"${auth_session}", fmt::format("token:{}:{}", token, uuid)},
      {"${game_assets}", json_text(version, kGameAssetsKey).value_or(assets)},
      {"${profile_name}", "ZelvikRP"},
      {"${version_name}", json_text(version, "id").value_or("")},
      {"${game_directory}", path_text(folders.game_dir)},
      {"${assets_root}", assets},
      {"${assets_index_name}", json_text(json_member(version, "assetIndex"), "id").value_or("")},
      {"${auth_uuid}", uuid},
      {"${auth_access_token}", token},
      {"${clientid}", "zelvik-rp"},
      {"${auth_xuid}", or_zero(identity.xuid)},
      {"${user_type}", has_token ? "msa" : "legacy"},
      {"${version_type}", json_text(version, "type").value_or("release")},
      {"${natives_directory}", path_text(folders.natives_dir)},
      {"${library_directory}", path_text(folders.libraries_dir)},
      {"${classpath_separator}", std::string(platform.classpath_separator)},
      {"${primary_jar}", class_path.empty() ? std::string() : path_text(class_path.back())},
      {"${launcher_name}", "ZelvikRPLauncher"},
      {"${launcher_version}", "0.1"},
      {"${classpath}", class_path_},
  };
}

// Matches the exact spelling, braces included. The pointer leads into the table, so it must not
// outlive this object.
const std::string* LaunchPlaceholders::find(std::string_view placeholder) const {
  for (const auto& [name, value] : values_) {
    if (name == placeholder) return &value;
  }
  return nullptr;
}

std::string substitute_launch_placeholders(const LaunchPlaceholders& context, std::string_view argument) {
  std::string out;
  out.reserve(argument.size());
  size_t i = 0;
  while (i < argument.size()) {
    const size_t open = argument.find("${", i);
    if (open == std::string_view::npos) break;
    const size_t close = argument.find('}', open + 2);
    if (close == std::string_view::npos) break;
    out.append(argument.substr(i, open - i));
    if (const auto* value = context.find(argument.substr(open, close - open + 1))) {
      out += *value;
      i = close + 1;
    } else {
      // Not a placeholder of ours: keep the "$" and look again right after it,
      // so "${${auth_uuid}}" still fills the inner one.
      out.push_back('$');
      // For "${${auth_uuid}}" the first try looks up "${${auth_uuid}" and misses; the scan resumes
      // at 1, finds the inner "${" at 2, and the result is "${", the uuid, "}".
      i = open + 1;
    }
  }
  // Copies what is left: plain text after the last placeholder, or a "${" that is never closed.
  out.append(argument.substr(i));
  return out;
}

void collect_rule_arguments(const LaunchPlaceholders& context, const nlohmann::json& entries,
                            const Platform& platform, std::vector<std::string>& out) {
  if (!entries.is_array()) return;
  for (const auto& entry : entries) {
    if (entry.is_string()) {
      out.push_back(substitute_launch_placeholders(context, entry.get<std::string>()));
      continue;
    }
    // A refused entry is skipped whole, so an option and its value listed in one array come or go
    // together.
    if (!entry.is_object() || !rules_allow(json_member(entry, "rules"), platform)) continue;
    const auto& value = json_member(entry, "value");
    if (value.is_string()) {
      out.push_back(substitute_launch_placeholders(context, value.get<std::string>()));
    } else if (value.is_array()) {
      // An item that is not text becomes an empty argument instead of vanishing, so the items
      // around it keep their positions.
      for (const auto& item : value) {
        out.push_back(substitute_launch_placeholders(
            context, item.is_string() ? item.get<std::string>() : std::string()));
      }
    }
  }
}

// Cleaning needs the whole filled list at once: an option and its value may come from neighbouring
// entries, and a placeholder's value may change what an argument says.
void build_jvm_arguments(const LaunchPlaceholders& context, const nlohmann::json& arguments,
                         const Platform& platform, std::vector<std::string>& out) {
  std::vector<std::string> collected;
  collect_rule_arguments(context, json_member(arguments, "jvm"), platform, collected);
  for (auto& argument : clean_loader_jvm_arguments(collected)) out.push_back(std::move(argument));
}

std::vector<std::string> build_launch_args(const MergedVersion& version, std::string_view main_class,
                                           const std::vector<std::filesystem::path>& class_path,
                                           std::string_view player_name, const LaunchFolders& folders,
                                           const LaunchIdentity& identity, const Platform& platform) {
  const LaunchPlaceholders context(version, class_path, player_name, folders, identity, platform);
  const auto& loader = json_member(version, kFabricArgumentsKey);
  const auto& arguments = json_member(version, "arguments");
  std::vector<std::string> out;

  if (arguments.is_object()) {
    // Not cleaned, unlike the loader's: cleaning would drop a "-cp" here along with its class
    // path.
    collect_rule_arguments(context, json_member(arguments, "jvm"), platform, out);
    build_jvm_arguments(context, loader, platform, out);
    // Java hands everything after the main class to the program, so each JVM option has to be out
    // before this point.
    out.emplace_back(main_class);
    collect_rule_arguments(context, json_member(arguments, "game"), platform, out);
  } else {
    // The old form names no JVM arguments: these three are the launcher's own.
    out.push_back(fmt::format("-Djava.library.path={}", path_text(folders.natives_dir)));
    out.emplace_back("-cp");
    out.push_back(context.class_path_text());
    build_jvm_arguments(context, loader, platform, out);
    out.emplace_back(main_class);
    const auto words = json_text(version, "minecraftArguments").value_or("");
    // Split first, filled after: a game folder such as "C:/My Games" then stays one argument,
    // where the reverse order would cut it at the space.
    for (auto word : split_white_space(words)) {
      out.push_back(substitute_launch_placeholders(context, word));
    }
  }
  collect_rule_arguments(context, json_member(loader, "game"), platform, out);
  return out;
}

}  // namespace zelvik
