#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "engine/online/site/announcement_cache.hpp"
#include "engine/online/update/update_status.hpp"

namespace zelvik {

// The site answered that there is nothing newer.
struct NoUpdate {};

using CheckReply = std::variant<ServerInfo, NoUpdate>;

// Reads the site's answer to the update check: a refusal (`ok` false) fails
// with the site's message; the news it carries go to the announcement cache;
// then either the nested form (keys `update` / `update_available`, cross-checked
// against each other and against this platform) or the flat form (the whole
// answer is the release, read strictly). Parse the body with
// parse_json_marking_repeats, so a repeated key is seen here.
Result<CheckReply> read_check_reply(const nlohmann::json& reply, std::string_view current,
                                    const Platform& platform = host_platform(),
                                    AnnouncementCache& cache = announcement_cache());

// The notes built from the answer's `changelog`: the entries newer than the
// running version with non-blank changes, newest first, as "Версия {}:\n{}"
// separated by an empty line. None when no entry is left.
std::optional<std::string> changelog_text(const nlohmann::json& reply, std::string_view current);

}  // namespace zelvik
